"""The tray as a desktop's panel sees it, on a private session bus where python3-dbusmock plays
the StatusNotifierWatcher (and the notification daemon):

    tray.py watcher                  sets the watcher's properties and its register method up
    tray.py tooltip                  prints the registered item's tooltip text
    tray.py menu LABEL               clicks the item's menu entry LABEL
    tray.py notices                  prints the body of every notification sent so far
"""

import sys
import time

import dbus

MOCK = "org.freedesktop.DBus.Mock"
WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
bus = dbus.SessionBus()


def watcher():
    return bus.get_object(WATCHER, "/StatusNotifierWatcher")


def set_up_watcher():
    mock = watcher()
    mock.AddProperties(WATCHER, {
        "IsStatusNotifierHostRegistered": True,
        "ProtocolVersion": dbus.Int32(0),
        "RegisteredStatusNotifierItems": dbus.Array([], signature="s"),
    }, dbus_interface=MOCK)
    mock.AddMethod(WATCHER, "RegisterStatusNotifierItem", "s", "", "", dbus_interface=MOCK)


def item(seconds=30):
    """The registered item's bus name and object path."""
    until = time.time() + seconds
    while time.time() < until:
        for _, method, arguments in watcher().GetCalls(dbus_interface=MOCK):
            if method == "RegisterStatusNotifierItem":
                service = str(arguments[0])
                if service.startswith("/"):
                    return None, service
                return service, "/StatusNotifierItem"
        time.sleep(0.2)
    sys.exit("no item registered with the watcher")


def item_object():
    service, path = item()
    if service is None:
        sys.exit("the item registered by path only")
    return bus.get_object(service, path)


def tooltip():
    _, _, title, description = item_object().Get(ITEM, "ToolTip",
                                                  dbus_interface=dbus.PROPERTIES_IFACE)
    print(str(title) + "\n" + str(description))


def find_entry(layout, label):
    entry_id, properties, children = layout
    if str(properties.get("label", "")).replace("&", "") == label:
        return entry_id
    for child in children:
        found = find_entry(child, label)
        if found is not None:
            return found
    return None


def click(label):
    service, _ = item()
    menu_path = item_object().Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    menu = bus.get_object(service, menu_path)
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
    entry = find_entry(layout, label)
    if entry is None:
        sys.exit("no menu entry " + label)
    menu.Event(entry, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
               dbus_interface=MENU)


def notices():
    daemon = bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
    for _, method, arguments in daemon.GetCalls(dbus_interface=MOCK):
        if method == "Notify":
            print(str(arguments[4]))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "watcher":
        set_up_watcher()
    elif command == "tooltip":
        tooltip()
    elif command == "menu":
        click(sys.argv[2])
    else:
        notices()
