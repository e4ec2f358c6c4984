#!/usr/bin/python3
# tests/e2e/speech.py - a stand-in speech server that answers a screen reader's SSIP requests and logs what it is asked to say.
#
#   speech.py SOCKET LOG   listens on the Unix socket SOCKET (give the reader
#                          SPEECHD_ADDRESS=unix_socket:SOCKET) and writes one line to LOG for
#                          each text it is asked to speak ("speak ...", its words without the markup), each character
#                          ("char ...") and each key name ("key ..."), after a first
#                          line "ready"; it ends when its socket is removed or on SIGTERM.
#
# The real speech server waits for a sound device that a test machine does not have, and
# the screen reader with it. This one says nothing: every command is answered as the
# protocol wants, so that the reader goes on as if it had been spoken.
import html
import os
import re
import selectors
import signal
import socket
import sys


def spoken(ssml):
    """The words of a text as the reader sends it (SSML: marks between the words)."""
    words = html.unescape(re.sub(r"<[^>]*>", "", ssml))
    return " ".join(words.split())


class Client:
    def __init__(self, conn, log):
        self.conn = conn
        self.log = log
        self.buffer = b""
        self.data = None  # the lines of a text being received after SPEAK
        self.queued = 0

    def reply(self, *lines):
        self.conn.sendall(b"".join(line.encode("utf-8") + b"\r\n" for line in lines))

    def queue(self):
        self.queued += 1
        self.reply("225-%d" % self.queued, "225 OK MESSAGE QUEUED")

    def line(self, text):
        if self.data is not None:
            if text == ".":
                self.log.write("speak %s\n" % spoken(" ".join(self.data)))
                self.data = None
                self.queue()
            else:
                self.data.append(text[1:] if text.startswith("..") else text)
            return True
        words = text.split(" ", 2)
        command = words[0].upper()
        if command == "SPEAK":
            self.data = []
            self.reply("230 OK RECEIVING DATA")
        elif command in ("CHAR", "KEY"):
            self.log.write("%s %s\n" % (command.lower(), text.split(" ", 1)[1] if " " in text else ""))
            self.queue()
        elif command == "SOUND_ICON":
            self.queue()
        elif command == "HISTORY":
            self.reply("245-1", "245 OK CLIENT ID SENT")
        elif command == "LIST":
            what = words[1].upper() if len(words) > 1 else ""
            if what == "OUTPUT_MODULES":
                self.reply("250-dummy", "250 OK MODULE LIST SENT")
            elif what == "SYNTHESIS_VOICES":
                self.reply("249-stand-in\tja\tnone", "249 OK VOICE LIST SENT")
            else:
                self.reply("249-MALE1", "249 OK VOICE LIST SENT")
        elif command == "GET":
            self.reply("251-50", "251 OK GET RETURNED")
        elif command == "QUIT":
            self.reply("231 HAPPY HACKING")
            return False
        else:  # SET, STOP, CANCEL, BLOCK and the rest: taken as done
            self.reply("200 OK")
        return True

    def readable(self):
        chunk = self.conn.recv(65536)
        if not chunk:
            return False
        self.buffer += chunk
        while b"\n" in self.buffer:
            raw, self.buffer = self.buffer.split(b"\n", 1)
            if not self.line(raw.rstrip(b"\r").decode("utf-8", "replace")):
                return False
        return True


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: speech.py SOCKET LOG\n")
        return 2
    path, log_path = argv[1], argv[2]
    log = open(log_path, "a", encoding="utf-8", buffering=1)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(8)
    signal.signal(signal.SIGTERM, lambda s, f: sys.exit(0))
    sel = selectors.DefaultSelector()
    sel.register(server, selectors.EVENT_READ)
    log.write("ready\n")
    while os.path.exists(path):
        for key, _ in sel.select(timeout=1):
            if key.fileobj is server:
                conn, _ = server.accept()
                sel.register(conn, selectors.EVENT_READ, Client(conn, log))
                continue
            client = key.data
            try:
                going = client.readable()
            except OSError:
                going = False
            if not going:
                sel.unregister(client.conn)
                client.conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
