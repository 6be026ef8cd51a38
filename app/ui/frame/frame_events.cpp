/*
 * Gives each of the three posted event classes its own Qt event type, registered on the first call
 * and kept in a function-local static, so customEvent can tell them apart.
 */
#include "app/ui/frame/frame_events.h"

namespace tenrec::ui {
namespace {

QEvent::Type Registered() { return static_cast<QEvent::Type>(QEvent::registerEventType()); }

}  // namespace

QEvent::Type AppMessageEvent::EventType() {
    static const QEvent::Type type = Registered();
    return type;
}

QEvent::Type StatusTextEvent::EventType() {
    static const QEvent::Type type = Registered();
    return type;
}

QEvent::Type UserMessageEvent::EventType() {
    static const QEvent::Type type = Registered();
    return type;
}

}  // namespace tenrec::ui
