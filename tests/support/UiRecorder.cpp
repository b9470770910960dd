/*
 * Stands in for the window's dialogs: each request is appended to a public list and answered at
 * once, from a queue where a reply is needed. A hook runs after the recording and before the reply
 * is taken, so it can still queue the answer to the question it was called for.
 */
#include "UiRecorder.h"

#include <QCoreApplication>

void UiRecorder::messageBox(const QString& text, const QString&)
{
    boxes.append(text);
    if (onBox)
        onBox(text);
}

UiServices::Answer UiRecorder::askYesNoCancel(const QString& text, const QString& title)
{
    questions.append(text);
    questionTitles.append(title);
    if (onQuestion)
        onQuestion(text);
    return m_answers.isEmpty() ? Answer::Cancel : m_answers.takeFirst();
}

void UiRecorder::setBusy(bool isBusy)
{
    busy = isBusy;
    busyChanges.append(isBusy);
}

void UiRecorder::processEvents()
{
    if (onProcessEvents)
        onProcessEvents();
    // Runs after the hook, so events the hook posts to this thread are delivered in the same call.
    QCoreApplication::processEvents();
}

void UiRecorder::pause(int milliseconds)
{
    pauses.append(milliseconds);
    processEvents();
}

QString UiRecorder::saveFileName(const QString& title, const QString& suggested, const QString&)
{
    saveDialogs.append(title + QStringLiteral(": ") + suggested);
    return m_fileNames.isEmpty() ? QString() : m_fileNames.takeFirst();
}

std::optional<QString> UiRecorder::askPassword(const QString& text, const QString&)
{
    passwordPrompts.append(text);
    return m_passwords.isEmpty() ? std::nullopt : m_passwords.takeFirst();
}
