#include "forms/MessageBoxUnit.h"

#include <QMessageBox>

namespace portello {

namespace {

void ShowQMessageBox(QWidget* parent, TMessageIcon icon, const QString& caption, const QString& text) {
    const QMessageBox::Icon shown = icon == TMessageIcon::Error         ? QMessageBox::Critical
                                    : icon == TMessageIcon::Information ? QMessageBox::Information
                                                                        : QMessageBox::NoIcon;
    QMessageBox box(shown, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

// Boxes are shown on the main thread only, so the presenter needs no lock.
TMessagePresenter& Presenter() {
    static TMessagePresenter presenter = &ShowQMessageBox;
    return presenter;
}

}  // namespace

void ShowMessageBox(QWidget* parent, TMessageIcon icon, const QString& caption, const QString& text) {
    Presenter()(parent, icon, caption, text);
}

void SetMessagePresenter(TMessagePresenter presenter) {
    Presenter() = presenter ? std::move(presenter) : TMessagePresenter(&ShowQMessageBox);
}

}  // namespace portello
