"""A Modbus TCP device that fails the way a crashing one does: it accepts one connection,
reads the first request, resets the connection (RST) and stops listening, so that every
later connect is refused. Prints "listening on PORT" once it listens.
Usage: resetting_device.py PORT"""
import socket
import struct
import sys

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(1)
print("listening on", listener.getsockname()[1], flush=True)
conn, _ = listener.accept()
listener.close()
conn.recv(260)
# A zero linger time makes close() send a reset instead of a FIN.
conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
conn.close()
