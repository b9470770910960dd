#pragma once

#include "UiServices.h"

class QWidget;

/// UiServices on real Qt widgets: modal QMessageBox, QFileDialog and
/// QInputDialog over the window in front, the application's override cursor,
/// and QCoreApplication::processEvents.
class QtUiServices final : public UiServices
{
public:
    explicit QtUiServices(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParentWidget(QWidget* parent) { m_parent = parent; }

    void messageBox(const QString& text, const QString& title = {}) override;
    Answer askYesNoCancel(const QString& text, const QString& title = {}) override;
    void setBusy(bool busy) override;
    void processEvents() override;
    void pause(int milliseconds) override;
    QString saveFileName(const QString& title, const QString& suggested, const QString& filter) override;
    std::optional<QString> askPassword(const QString& text, const QString& title) override;

private:
    QWidget* m_parent;
    bool m_busy = false;
};
