#!/usr/bin/python3
# A Secret Service (org.freedesktop.secrets on the session bus) that holds no
# items and never answers a write: sessions open ("plain"), searches and
# lookups answer that nothing is there, and CreateItem is left without a reply.
# Each call's method name is appended to the file given as the only argument.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
PROPERTIES = "org.freedesktop.DBus.Properties"
ROOT = "/org/freedesktop/secrets"
LOGIN = ROOT + "/collection/login"
# libsecret writes to the default collection through its alias path.
DEFAULT = ROOT + "/aliases/default"

calls_file = sys.argv[1]


def note(name):
    with open(calls_file, "a") as calls:
        calls.write(name + "\n")


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class Service(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, ROOT)
        self.sessions = 0

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, _input):
        note("OpenSession " + algorithm)
        if algorithm != "plain":
            raise NotSupported("only plain")
        self.sessions += 1
        path = ROOT + "/session/s%d" % self.sessions
        return dbus.String("", variant_level=1), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, _attributes):
        note("SearchItems")
        return dbus.Array([], signature="o"), dbus.Array([], signature="o")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        note("ReadAlias " + name)
        return dbus.ObjectPath(LOGIN if name == "default" else "/")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        note("Unlock")
        return dbus.Array(objects, signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, _interface, name):
        return self.GetAll(SERVICE)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, _interface):
        return {"Collections": dbus.Array([dbus.ObjectPath(LOGIN)], signature="o")}


class Collection(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo",
                         async_callbacks=("reply", "error"))
    def CreateItem(self, _properties, _secret, _replace, reply, error):
        # Neither reply nor error: the caller waits until it gives up.
        note("CreateItem")

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, _attributes):
        note("SearchItems")
        return dbus.Array([], signature="o")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, _interface, name):
        return self.GetAll(COLLECTION)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, _interface):
        return {"Items": dbus.Array([], signature="o"), "Label": "Login",
                "Locked": False, "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
keep = (Service(bus), Collection(bus, LOGIN), Collection(bus, DEFAULT))
name = dbus.service.BusName("org.freedesktop.secrets", bus)
GLib.MainLoop().run()
