"""A Modbus TCP device written by others for the tests: pymodbus serving the
given holding register values (hexadecimal) from address 0 on, to any unit identifier.

Usage: pymodbus_device.py PORT HEX...
"""
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

logging.basicConfig(level=logging.WARNING)

port = int(sys.argv[1])
values = [int(text, 16) for text in sys.argv[2:]]
device = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, values), zero_mode=True)
StartTcpServer(context=ModbusServerContext(slaves=device, single=True), address=("127.0.0.1", port))
