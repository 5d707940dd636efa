'''python3-dbusmock's logind template, plus what the keep-awake tests need:

GetSessionByPID answers with the first session of the process's real uid
(logind looks at the cgroup; a process's uid is close enough here), or
NoSessionForPID once DetachPids(uid) was called for that uid, as for an app
that the user's manager started outside the session. SetInhibitFails(b)
makes Inhibit fail like a logind that refuses the lock.
'''

import dbus

from dbusmock import MOCK_IFACE, mockobject
import dbusmock.templates.logind as stock

BUS_NAME = stock.BUS_NAME
MAIN_OBJ = stock.MAIN_OBJ
MAIN_IFACE = stock.MAIN_IFACE
SYSTEM_BUS = stock.SYSTEM_BUS

ListUsers = stock.ListUsers
ListSessions = stock.ListSessions
ListInhibitors = stock.ListInhibitors
AddSeat = stock.AddSeat
AddUser = stock.AddUser
AddSession = stock.AddSession

SESSION_IFACE = 'org.freedesktop.login1.Session'

detached_uids = set()
inhibit_fails = [False]


def real_uid(pid):
    with open(f'/proc/{pid}/status', encoding='ascii') as status:
        for line in status:
            if line.startswith('Uid:'):
                return int(line.split()[1])
    raise KeyError(pid)


@dbus.service.method(MAIN_IFACE, in_signature='u', out_signature='o')
def GetSessionByPID(_, pid):
    try:
        uid = real_uid(pid)
    except (OSError, KeyError) as e:
        raise dbus.exceptions.DBusException(f'PID {pid} does not exist',
                                            name='org.freedesktop.login1.NoSuchProcess') from e
    if uid not in detached_uids:
        for path, obj in sorted(mockobject.objects.items()):
            if '/session/' in path and obj.Get(SESSION_IFACE, 'User')[0] == uid:
                return dbus.ObjectPath(path)
    raise dbus.exceptions.DBusException(f'PID {pid} does not belong to any known session',
                                        name='org.freedesktop.login1.NoSessionForPID')


@dbus.service.method(MAIN_IFACE, in_signature='ssss', out_signature='h')
def Inhibit(self, what, who, why, mode):
    if inhibit_fails[0]:
        raise dbus.exceptions.DBusException('Inhibitors are refused', name='org.freedesktop.DBus.Error.AccessDenied')
    return stock.Inhibit(self, what, who, why, mode)


@dbus.service.method(MOCK_IFACE, in_signature='u', out_signature='')
def DetachPids(_, uid):
    detached_uids.add(int(uid))


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SetInhibitFails(_, fails):
    inhibit_fails[0] = bool(fails)


def load(mock, parameters):
    stock.load(mock, parameters)
    # The stock GetUser answers for users that do not exist.
    mock.AddMethod(MAIN_IFACE, 'GetUser', 'u', 'o',
                   'path = "/org/freedesktop/login1/user/%d" % args[0]\n'
                   'if path not in objects:\n'
                   '    raise dbus.exceptions.DBusException("User ID %d is not logged in" % args[0],\n'
                   '                                        name="org.freedesktop.login1.NoSuchUser")\n'
                   'ret = dbus.ObjectPath(path)\n')
