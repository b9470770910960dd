#pragma once

#include "Result.h"

#include <QObject>
#include <QString>
#include <QStringList>

/// Works the open windows as an operator's clicks would, from a script: the
/// demo on a display nobody can click, and the operator guide's pictures.
/// The script comes from the environment variable RAVELIN_AUTOPILOT, steps
/// separated by ";":
///
///     NAME          click the button whose object name is NAME, in the
///                   active window (else the visible window holding it)
///     wait:MS       let the windows work for MS milliseconds (at most 60 000)
///     shot:FILE     save a picture of the active window as PNG to FILE
///     type:NAME:TEXT
///                   put TEXT into the text box NAME of the active window
///                   (else the visible window holding it), or into the
///                   date box NAME (TEXT as YYYY-MM-DD)
///     accept        answer the open message box (its default button)
///     close         close the active window, as its close box would
///     quit          end the program
///
/// A step that cannot be done (no such button or box, a file that cannot be
/// written) is reported on standard error and the script goes on. A click
/// ends before the next step starts (a pull runs to its end), except that an
/// "accept" right after it answers a message box the click opened.
class Autopilot : public QObject
{
    Q_OBJECT

public:
    /// One step of a script.
    struct Step
    {
        enum class Kind
        {
            Click,
            Wait,
            Shot,
            Type,
            Accept,
            Close,
            Quit,
        };
        Kind kind = Kind::Click;
        QString argument;
        QString text; ///< what a Type step puts into its box
        int milliseconds = 0;
    };

    /// The steps of a script text; the error names the first step that is
    /// not understood.
    static Result<QList<Step>> parse(const QString& script);

    explicit Autopilot(QList<Step> steps, QObject* parent = nullptr);

    /// Starts the script from the event loop, once the windows are shown.
    void start();

    /// Starts the script of RAVELIN_AUTOPILOT when it is set; reports a
    /// script it cannot read and does nothing then.
    static void startFromEnvironment(QObject* parent);

Q_SIGNALS:
    void finished();

private:
    void next();
    void run(const Step& step);
    void answerBoxDuringClick();

    QList<Step> m_steps;
    qsizetype m_at = 0;
    bool m_clicking = false;
};
