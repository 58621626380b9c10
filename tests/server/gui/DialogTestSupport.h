// What the dialog tests share: boxes collected instead of shown, and a user who
// acts on the next modal window once it is up.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "forms/MessageBoxUnit.h"

namespace portello::test {

struct ShownBox {
    TMessageIcon icon;
    QString caption;
    QString text;
};

// Collects the message boxes shown while it lives.
class BoxRecorder {
public:
    BoxRecorder() {
        SetMessagePresenter([this](QWidget*, TMessageIcon icon, const QString& caption, const QString& text) {
            boxes.push_back({icon, caption, text});
        });
    }
    ~BoxRecorder() { SetMessagePresenter({}); }
    std::vector<ShownBox> boxes;
};

// Acts on the modal window of type T that the code run next opens; a window left
// open afterwards is closed, as a user who gives up would.
template <typename T>
void WhenShown(const std::function<void(T&)>& user) {
    QTimer::singleShot(0, [user] {
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window) {
            ADD_FAILURE() << "the expected dialog is not the active modal window";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
            return;
        }
        user(*window);
        if (window->isVisible()) window->close();
    });
}

}  // namespace portello::test
