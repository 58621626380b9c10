// The message boxes of Portello's window and dialogs. They all go through one
// replaceable presenter, so tests (and a window without a user) see every box
// without blocking on it.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace portello {

enum class TMessageIcon { Information, Error, Plain };

// Shows a modal box with one OK button and returns when it was closed.
using TMessagePresenter = std::function<void(QWidget* parent, TMessageIcon icon, const QString& caption,
                                             const QString& text)>;

void ShowMessageBox(QWidget* parent, TMessageIcon icon, const QString& caption, const QString& text);

// Replaces the presenter (a QMessageBox by default); an empty one restores the default.
void SetMessagePresenter(TMessagePresenter presenter);

// The caption of the dialogs' message boxes.
inline const QString PromptCaption = QStringLiteral("提示");

}  // namespace portello
