"""A Modbus TCP device for the interoperability test: pymodbus serving holding
registers 0..299 with value (address * 7 + 0x1234) & 0xffff, any unit identifier.

Usage: pymodbus_server.py PORT
"""
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer

logging.basicConfig(level=logging.WARNING)

port = int(sys.argv[1])
values = [(a * 7 + 0x1234) & 0xFFFF for a in range(300)]
device = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, values), zero_mode=True)
StartTcpServer(context=ModbusServerContext(slaves=device, single=True), address=("127.0.0.1", port))
