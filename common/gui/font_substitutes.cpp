#include "gui/font_substitutes.h"

#include <QFont>
#include <QString>
#include <QStringList>

namespace vt::gui {

void InstallFontSubstitutes() {
    // A narrow sans face: the label places were laid out for a narrow bitmap font.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    // Song (Ming) faces from fonts-arphic-uming, else fonts-noto-cjk.
    const QStringList song{QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC")};
    QFont::insertSubstitutions(QStringLiteral("宋体"), song);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), song);
}

}  // namespace vt::gui
