"""A Modbus TCP device written by others for the tests: pymodbus.

Usage: pymodbus_device.py PORT HEX...
  serves the given holding register values (hexadecimal) from address 0 on, to any unit
  identifier.
Usage: pymodbus_device.py PORT --values FILE
  serves the values of FILE, a JSON object {"UNIT": [VALUE, ...], ...}: each unit its own
  four tables, other units unanswered. A VALUE is {"table": "holding" | "input" | "coil" |
  "discrete_input", "address": N, "value": NUMBER} and, for registers, "format" (int16 ...
  float64) and "byte_order" (ABCD, CDAB, BADC, DCBA; AB or BA for 16 bits). The registers
  are packed with Python's struct; before serving, one line per VALUE goes to standard
  output: "UNIT TABLE ADDRESS WORDS... = VALUE", the words in hexadecimal and VALUE as
  struct reads it back from them (repr), so a test compares against struct, not itself.
"""
import json
import logging
import struct
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

logging.basicConfig(level=logging.WARNING)

CODES = {"int16": "h", "uint16": "H", "int32": "i", "uint32": "I",
         "int64": "q", "uint64": "Q", "float32": "f", "float64": "d"}
TABLES = ("holding", "input", "coil", "discrete_input")


def reorder(data, order):
    """The big-endian bytes of a value as they lie in its registers."""
    words = [data[i:i + 2] for i in range(0, len(data), 2)]
    if order in ("CDAB", "DCBA"):
        words.reverse()
    if order in ("BADC", "DCBA", "BA"):
        words = [w[::-1] for w in words]
    return b"".join(words)


def packed(entry):
    """The words of one value and the value struct reads back from them."""
    if entry["table"] in ("coil", "discrete_input"):
        return [int(entry["value"])], int(entry["value"])
    code = ">" + CODES[entry["format"]]
    data = reorder(struct.pack(code, entry["value"]), entry.get("byte_order", "ABCD"))
    words = [int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data), 2)]
    back = struct.unpack(code, reorder(data, entry.get("byte_order", "ABCD")))[0]
    return words, back


def unit_context(entries, unit, out):
    tables = {t: {} for t in TABLES}
    for entry in entries:
        words, back = packed(entry)
        for i, w in enumerate(words):
            tables[entry["table"]][entry["address"] + i] = w
        out.append("%s %s %d %s = %r" % (unit, entry["table"], entry["address"],
                                         " ".join("%04x" % w for w in words), back))

    def block(table):
        cells = tables[table]
        size = max(cells) + 1 if cells else 1
        return ModbusSequentialDataBlock(0, [cells.get(a, 0) for a in range(size)])

    return ModbusSlaveContext(zero_mode=True, hr=block("holding"), ir=block("input"),
                              co=block("coil"), di=block("discrete_input"))


port = int(sys.argv[1])
if len(sys.argv) == 4 and sys.argv[2] == "--values":
    with open(sys.argv[3]) as f:
        units = json.load(f)
    lines = []
    slaves = {int(unit): unit_context(entries, unit, lines) for unit, entries in units.items()}
    print("\n".join(lines), flush=True)
    context = ModbusServerContext(slaves=slaves, single=False)
else:
    values = [int(text, 16) for text in sys.argv[2:]]
    device = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, values), zero_mode=True)
    context = ModbusServerContext(slaves=device, single=True)
StartTcpServer(context=context, address=("127.0.0.1", port))
