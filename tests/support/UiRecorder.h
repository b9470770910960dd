#pragma once

#include "UiServices.h"

#include <QList>
#include <QString>
#include <QStringList>

/// UiServices for tests: records every box, answers questions from a queue
/// (Cancel when the queue is empty) and never blocks.
class UiRecorder final : public UiServices
{
public:
    void messageBox(const QString& text, const QString& title = {}) override;
    Answer askYesNoCancel(const QString& text, const QString& title = {}) override;
    void setBusy(bool busy) override;
    void processEvents() override;

    /// Queues the answer to the next question.
    void setNextAnswer(Answer answer) { m_answers.append(answer); }

    QStringList boxes;       ///< texts of message boxes, in order
    QStringList questions;   ///< texts of questions, in order
    QList<bool> busyChanges; ///< every setBusy call
    int processEventsCalls = 0;
    bool busy = false;

private:
    QList<Answer> m_answers;
};
