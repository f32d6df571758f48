#!/usr/bin/python3
"""Runs a command where set-id modes are refused, as systemd's RestrictSUIDSGID=yes refuses them.

chmod, fchmod, fchmodat(2), mkdir and mkdirat asking for the setuid or setgid bit fail with EPERM,
so a test can show that what the service makes works under the unit's sandbox. x86-64 only:
elsewhere the command runs unrestricted, and this says so."""

import ctypes
import os
import platform
import struct
import sys

PR_SET_NO_NEW_PRIVS = 38
PR_SET_SECCOMP = 22
SECCOMP_MODE_FILTER = 2
SECCOMP_RET_ALLOW = 0x7FFF0000
SECCOMP_RET_ERRNO = 0x00050000
AUDIT_ARCH_X86_64 = 0xC000003E
EPERM = 1
SET_ID_BITS = 0o6000
# The x86-64 calls that set a mode, and the index of their mode argument.
MODE_ARGUMENT = {90: 1, 91: 1, 83: 1, 268: 2, 258: 2, 452: 2}
LOAD, JUMP_IF_EQUAL, JUMP_IF_SET, RETURN = 0x20, 0x15, 0x45, 0x06


def statement(code, k, if_true=0, if_false=0):
    return struct.pack("HBBI", code, if_true, if_false, k)


def filter_program():
    # The architecture, then the call's number: each call jumps to its own block of four.
    code = [statement(LOAD, 4), statement(JUMP_IF_EQUAL, AUDIT_ARCH_X86_64, 1, 0),
            statement(RETURN, SECCOMP_RET_ALLOW), statement(LOAD, 0)]
    calls = list(MODE_ARGUMENT.items())
    for index, (number, _) in enumerate(calls):
        code.append(statement(JUMP_IF_EQUAL, number, len(calls) - index + 4 * index, 0))
    code.append(statement(RETURN, SECCOMP_RET_ALLOW))
    for _, argument in calls:
        code += [statement(LOAD, 16 + 8 * argument), statement(JUMP_IF_SET, SET_ID_BITS, 0, 1),
                 statement(RETURN, SECCOMP_RET_ERRNO | EPERM),
                 statement(RETURN, SECCOMP_RET_ALLOW)]
    return code


def install():
    code = filter_program()
    buffer = ctypes.create_string_buffer(b"".join(code))

    class Program(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    libc = ctypes.CDLL(None, use_errno=True)
    program = Program(len(code), ctypes.addressof(buffer))
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "PR_SET_NO_NEW_PRIVS")
    if libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.byref(program), 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "PR_SET_SECCOMP")


if __name__ == "__main__":
    if platform.machine() == "x86_64":
        install()
    else:
        print("without-setid: not x86-64, set-id modes are not refused", file=sys.stderr)
    os.execvp(sys.argv[1], sys.argv[1:])
