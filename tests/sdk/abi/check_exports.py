#!/usr/bin/env python3
"""Fails unless libnaxo.so exports only namespace naxo (functions, type
information, vtables) and at least the symbols the exported headers need."""
import subprocess
import sys

ALLOWED_PREFIXES = ("naxo::", "typeinfo for naxo::", "typeinfo name for naxo::",
                    "vtable for naxo::", "non-virtual thunk to naxo::")
REQUIRED = ("naxo::Buffer::alloc(unsigned long)", "naxo::Buffer::release(unsigned int) const",
            "naxo::INAXOMessage::create(int, int, int, char const*, naxo::Buffer*)",
            "naxo::IDataBundle::create()", "typeinfo for naxo::INAXOEvent",
            "naxo::NAXOConstant::KEY_WKX_SST", "naxo::getVersion()",
            "naxo::NAXOSetting::initLogger(char const*)",
            "naxo::INAXOAgent::createAgent(char const*, naxo::NAXOListener const*)")


def main(library):
    out = subprocess.run(["nm", "-D", "-C", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    names = [line.split(" ", 2)[2] for line in out.splitlines() if line.count(" ") >= 2]
    stray = [n for n in names if not n.startswith(ALLOWED_PREFIXES)]
    missing = [n for n in REQUIRED if n not in names]
    for n in stray:
        print("exported outside namespace naxo:", n)
    for n in missing:
        print("not exported:", n)
    return 1 if stray or missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
