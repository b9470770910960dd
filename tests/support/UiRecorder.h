#pragma once

#include "UiServices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// UiServices for tests: records every box, answers questions, file dialogs
/// and password prompts from queues (Cancel when a queue is empty) and never blocks. `onBox` runs at every
/// box after it is recorded: a real box is modal and the window's event loop
/// goes on under it, so a click, a tick or a lost connection can come then.
class UiRecorder final : public UiServices
{
public:
    void messageBox(const QString& text, const QString& title = {}) override;
    Answer askYesNoCancel(const QString& text, const QString& title = {}) override;
    void setBusy(bool busy) override;
    void processEvents() override;
    /// Records the pause and lets pending events run once, without waiting.
    void pause(int milliseconds) override;
    /// Records the dialog and answers with the next queued path.
    QString saveFileName(const QString& title, const QString& suggested, const QString& filter) override;
    /// Records the prompt and answers with the next queued password.
    std::optional<QString> askPassword(const QString& text, const QString& title) override;

    /// Queues the answer to the next question.
    void setNextAnswer(Answer answer) { m_answers.append(answer); }
    /// Queues the path the next save dialog gives ("" for a cancel).
    void setNextFileName(const QString& path) { m_fileNames.append(path); }
    /// Queues what the next password prompt gives (nullopt for a cancel).
    void setNextPassword(const std::optional<QString>& password) { m_passwords.append(password); }

    QStringList boxes;           ///< texts of message boxes, in order
    QStringList questions;       ///< texts of questions, in order
    QStringList questionTitles;  ///< their titles
    QList<bool> busyChanges;     ///< every setBusy call
    QList<int> pauses;           ///< every pause asked for, in milliseconds
    QStringList saveDialogs;     ///< every save dialog, as "title: the path it offered"
    QStringList passwordPrompts; ///< texts of password prompts, in order
    bool busy = false;
    std::function<void(const QString& text)> onBox;
    /// Runs at every question after it is recorded, before it is answered.
    std::function<void(const QString& text)> onQuestion;
    /// Runs at every processEvents() call, before the pending events: a tick
    /// or a click that arrives in the middle of a long read.
    std::function<void()> onProcessEvents;

private:
    QList<Answer> m_answers;
    QStringList m_fileNames;
    QList<std::optional<QString>> m_passwords;
};
