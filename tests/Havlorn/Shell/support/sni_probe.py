'''Reads and drives a StatusNotifierItem on a bus, for the tray's tests.

  sni_probe.py ADDRESS SERVICE tooltip          -> the ToolTip title
  sni_probe.py ADDRESS SERVICE pixmaps FOLDER   -> writes W_H_N.argb per IconPixmap entry
  sni_probe.py ADDRESS SERVICE activate X Y
  sni_probe.py ADDRESS SERVICE menu             -> one label per line (dbusmenu)
  sni_probe.py ADDRESS SERVICE click LABEL      -> sends "clicked" to that entry
  sni_probe.py ADDRESS - registrations          -> the watcher's RegisterStatusNotifierItem
                                                   arguments from Mock.GetCalls, one a line
  sni_probe.py ADDRESS - host                   -> sets the host flag, emits StatusNotifierHostRegistered
'''
import os
import sys
import time

import dbus

ITEM = 'org.kde.StatusNotifierItem'


def item(bus, service):
    return bus.get_object(service, '/StatusNotifierItem')


def walk(layout, out):
    ident, props, children = layout
    label = props.get('label')
    if label is not None:
        out.append((int(ident), str(label).replace('&', '')))
    for child in children:
        walk(child, out)


def entries(bus, service):
    props = dbus.Interface(item(bus, service), 'org.freedesktop.DBus.Properties')
    path = props.Get(ITEM, 'Menu')
    menu = dbus.Interface(bus.get_object(service, path), 'com.canonical.dbusmenu')
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature='s'))
    out = []
    walk(layout, out)
    return menu, out


def main():
    address, service, command = sys.argv[1:4]
    bus = dbus.bus.BusConnection(address)
    if service == '-':
        watcher = bus.get_object('org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher')
        mock = dbus.Interface(watcher, 'org.freedesktop.DBus.Mock')
        if command == 'registrations':
            for _, method, args in mock.GetCalls():
                if method == 'RegisterStatusNotifierItem':
                    print(str(args[0]))
        elif command == 'host':
            mock.UpdateProperties('org.kde.StatusNotifierWatcher',
                                  {'IsStatusNotifierHostRegistered': dbus.Boolean(True)})
            mock.EmitSignal('org.kde.StatusNotifierWatcher', 'StatusNotifierHostRegistered', '', [])
        return 0
    props = dbus.Interface(item(bus, service), 'org.freedesktop.DBus.Properties')
    if command == 'tooltip':
        print(str(props.Get(ITEM, 'ToolTip')[2]))
    elif command == 'pixmaps':
        for n, (w, h, data) in enumerate(props.Get(ITEM, 'IconPixmap')):
            with open(os.path.join(sys.argv[4], f'{int(w)}_{int(h)}_{n}.argb'), 'wb') as f:
                f.write(bytes(data))
    elif command == 'activate':
        dbus.Interface(item(bus, service), ITEM).Activate(int(sys.argv[4]), int(sys.argv[5]))
    elif command == 'menu':
        for _, label in entries(bus, service)[1]:
            print(label)
    elif command == 'click':
        menu, out = entries(bus, service)
        for ident, label in out:
            if label == sys.argv[4]:
                menu.Event(ident, 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())))
                return 0
        return 1
    return 0


sys.exit(main())
