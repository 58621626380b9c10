#include "forms/DialogStyleUnit.h"

#include <exception>

#include <QGuiApplication>
#include <QLineEdit>

#include "forms/MessageBoxUnit.h"

namespace portello {

namespace {

QFont PixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

QFont SongFont() { return PixelFont(QStringLiteral("宋体"), 12); }

QFont SansSerifFont() { return PixelFont(QStringLiteral("MS Sans Serif"), 11); }

QLineEdit* NewPasswordEdit(QWidget* parent, const QString& objectName) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
    return edit;
}

QString ApplicationTitle() { return QCoreApplication::applicationName(); }

void SetApplicationTitle(const QString& title) { QCoreApplication::setApplicationName(title); }

QString ErrorCaption() { return ApplicationTitle(); }

bool SaveShowingError(QWidget* parent, const std::function<void()>& save) {
    try {
        save();
        return true;
    } catch (const std::exception& error) {
        ShowMessageBox(parent, TMessageIcon::Error, ErrorCaption(), QString::fromUtf8(error.what()));
        return false;
    }
}

}  // namespace portello
