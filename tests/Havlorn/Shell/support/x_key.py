# Presses and releases keys on an X display through the XTEST extension, as a
# keyboard would: x_key.py DISPLAY KEY... where each KEY is a keysym number
# (0x20 for space) or name (Tab, Down, Return), or names joined with "+" that
# are held together (shift+Tab: Shift goes down first and up last). Returns
# once the server has taken every event.
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# The names a test writes for the modifiers.
MODIFIERS = {"shift": "Shift_L", "ctrl": "Control_L", "alt": "Alt_L"}


def keysym(name):
    if name[:2].lower() == "0x" or name.isdigit():
        return int(name, 0)
    sym = x11.XStringToKeysym(MODIFIERS.get(name.lower(), name).encode())
    if not sym:
        sys.exit("no keysym named " + name)
    return sym


display = x11.XOpenDisplay(sys.argv[1].encode())
if not display:
    sys.exit("cannot open display " + sys.argv[1])
for chord in sys.argv[2:]:
    codes = [x11.XKeysymToKeycode(display, keysym(name)) for name in chord.split("+")]
    if not all(codes):
        sys.exit("no key on this keyboard for " + chord)
    for code in codes:
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
x11.XSync(display, 0)
x11.XCloseDisplay(display)
