#pragma once

class QAction;
class QString;

// Every menu entry the technician triggers, and the about button, is reported
// as a UI event of the operational telemetry.
namespace menutelemetry {

// "execute" for a plain entry; "check" or "uncheck" for a checkable one, by
// the state the trigger left it in. The entry's label names the event.
void logTriggered(const QAction& action);
void logExecuted(const QString& name);
// Reports every later trigger of the action.
void follow(QAction* action);

} // namespace menutelemetry
