/*
 * Plays a script of window actions from inside the Qt event loop. parse turns the text into steps
 * or rejects the whole script at the first bad one; next then takes one step, carries it out
 * through run and schedules itself again, so the windows can work in between. The position m_at is
 * shared with answerBoxDuringClick, which may use up an accept step while a click is still blocked
 * in a message box.
 */
#include "Autopilot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

constexpr int kLongestWait = 60000;

void report(const QString& text)
{
    std::fprintf(stderr, "ravelin autopilot: %s\n", qPrintable(text));
}

// The window an operator would be looking at: the active one, else the
// visible top-level window shown last.
QWidget* currentWindow()
{
    // A modal window blocks input to the others, so it goes before the active one.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    // This is null while no window of the program has the focus, for instance on a display without
    // a window manager; the visible windows are searched then.
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* last = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isWindow())
            last = w;
    }
    return last;
}

// The current window is searched first, so a name used in several windows means the one in front.
// Control type and object name both have to match.
template <typename Control>
Control* findControl(const QString& name)
{
    if (QWidget* window = currentWindow()) {
        if (auto* control = window->findChild<Control*>(name))
            return control;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto* control = w->findChild<Control*>(name))
            return control;
    }
    return nullptr;
}

// Puts the text into the box as the keyboard would leave it there.
bool typeInto(const QString& name, const QString& text)
{
    // A date box is not a QLineEdit and needs a search by its own type. Text that is no real ISO
    // date, such as 2024-02-30, fails here instead of going on to the text boxes.
    if (auto* date = findControl<QDateEdit>(name)) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (!day.isValid())
            return false;
        date->setDate(day);
        return true;
    }
    if (auto* box = findControl<QLineEdit>(name)) {
        box->setText(text);
        return true;
    }
    return false;
}

} // namespace

// "cmdRead; wait:500; accept" becomes a Click on cmdRead, a Wait of 500 and an Accept. The split
// at ";" comes first, so the text of a type step cannot contain one.
Result<QList<Autopilot::Step>> Autopilot::parse(const QString& script)
{
    QList<Step> steps;
    for (const QString& raw : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString text = raw.trimmed();
        if (text.isEmpty())
            continue;
        Step step;
        // Just the first colon ends the kind. "type:txtName:10:30" leaves "txtName:10:30", which
        // the type branch splits at its first colon into txtName and "10:30".
        const QString kind = text.section(QLatin1Char(':'), 0, 0);
        const QString argument = text.section(QLatin1Char(':'), 1);
        // These three words are compared with the whole step, so a button with such a name cannot
        // be clicked from a script, and "accept:" is an error.
        if (text == QLatin1String("accept")) {
            step.kind = Step::Kind::Accept;
        } else if (text == QLatin1String("close")) {
            step.kind = Step::Kind::Close;
        } else if (text == QLatin1String("quit")) {
            step.kind = Step::Kind::Quit;
        } else if (kind == QLatin1String("wait")) {
            bool ok = false;
            step.kind = Step::Kind::Wait;
            step.milliseconds = argument.toInt(&ok);
            // A missing number, as in "wait" or "wait:", makes toInt fail and is refused like a
            // value out of range.
            if (!ok || step.milliseconds < 0 || step.milliseconds > kLongestWait)
                return Error{
                    1, QStringLiteral("\"%1\": a wait is 0 to %2 milliseconds").arg(text).arg(kLongestWait)};
        } else if (kind == QLatin1String("shot")) {
            step.kind = Step::Kind::Shot;
            step.argument = argument;
            if (argument.isEmpty())
                return Error{1, QStringLiteral("\"%1\": a shot needs a file").arg(text)};
        } else if (kind == QLatin1String("type")) {
            step.kind = Step::Kind::Type;
            step.argument = argument.section(QLatin1Char(':'), 0, 0);
            step.text = argument.section(QLatin1Char(':'), 1);
            // The second colon is required even for empty text: "type:NAME:" empties the box,
            // "type:NAME" is refused.
            if (step.argument.isEmpty() || !argument.contains(QLatin1Char(':')))
                return Error{1, QStringLiteral("\"%1\": a type step is type:NAME:TEXT").arg(text)};
        } else if (!text.contains(QLatin1Char(':'))) {
            // A word without a colon is taken as a button name. Whether such a button exists shows
            // when the step runs.
            step.kind = Step::Kind::Click;
            step.argument = text;
        } else {
            return Error{1, QStringLiteral("\"%1\" is not a step").arg(text)};
        }
        steps.append(step);
    }
    return steps;
}

Autopilot::Autopilot(QList<Step> steps, QObject* parent) : QObject(parent), m_steps(std::move(steps)) {}

void Autopilot::startFromEnvironment(QObject* parent)
{
    if (!qEnvironmentVariableIsSet("RAVELIN_AUTOPILOT"))
        return;
    const Result<QList<Step>> steps = parse(qEnvironmentVariable("RAVELIN_AUTOPILOT"));
    if (!steps) {
        report(steps.error().message);
        return;
    }
    // The parent owns the object and deletes it with its other children.
    auto* pilot = new Autopilot(*steps, parent);
    pilot->start();
}

void Autopilot::start()
{
    QTimer::singleShot(0, this, [this] { next(); });
}

void Autopilot::next()
{
    if (m_at >= m_steps.size()) {
        Q_EMIT finished();
        return;
    }
    // m_at moves on before the step runs, because answerBoxDuringClick looks there for the step
    // that follows the click.
    const Step step = m_steps.at(m_at++);
    if (step.kind == Step::Kind::Wait) {
        QTimer::singleShot(step.milliseconds, this, [this] { next(); });
        return;
    }
    run(step);
    // Queued after run has returned, so a click whose handler opens its own event loop holds the
    // script back.
    QTimer::singleShot(0, this, [this] { next(); });
}

// While a click runs (its handler may let events run, or open a message box
// with an event loop of its own), the script waits; only an "accept" that
// follows answers a box the click opened.
void Autopilot::answerBoxDuringClick()
{
    // Ends the polling once the click has returned.
    if (!m_clicking)
        return;
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (box != nullptr && m_at < m_steps.size() && m_steps.at(m_at).kind == Step::Kind::Accept) {
        // The accept step counts as done here; otherwise next would run it again with no box open.
        ++m_at;
        box->accept();
    }
    // Polling goes on after an answer, so two accept steps can answer two boxes that one click
    // opens in turn.
    QTimer::singleShot(100, this, [this] { answerBoxDuringClick(); });
}

void Autopilot::run(const Step& step)
{
    switch (step.kind) {
    case Step::Kind::Click:
        if (QAbstractButton* button = findControl<QAbstractButton>(step.argument)) {
            m_clicking = true;
            // Timer and flag have to be set before click(), which does not return until the
            // handler is done; the timer fires inside the event loop of the box.
            QTimer::singleShot(100, this, [this] { answerBoxDuringClick(); });
            button->click();
            m_clicking = false;
        } else
            report(QStringLiteral("no button \"%1\" in the open windows").arg(step.argument));
        return;
    case Step::Kind::Shot: {
        QWidget* window = currentWindow();
        if (window == nullptr || !window->grab().save(step.argument, "PNG"))
            report(QStringLiteral("cannot save a picture of the window to %1").arg(step.argument));
        return;
    }
    case Step::Kind::Type:
        if (!typeInto(step.argument, step.text))
            report(QStringLiteral("no box \"%1\" that takes \"%2\" in the open windows")
                       .arg(step.argument, step.text));
        return;
    case Step::Kind::Accept:
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            box->accept();
        else
            report(QStringLiteral("no message box to answer"));
        return;
    case Step::Kind::Close:
        if (QWidget* window = currentWindow())
            window->close();
        else
            report(QStringLiteral("no window to close"));
        return;
    case Step::Kind::Quit:
        QApplication::quit();
        return;
    // next deals with waits before it calls run; the case is here to cover the whole enum.
    case Step::Kind::Wait:
        return;
    }
}
