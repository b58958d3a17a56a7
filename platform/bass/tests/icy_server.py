#!/usr/bin/python3
# Loopback radio for the net stream tests: serves one audio file the way Shoutcast/Icecast
# servers do (ICY status line or HTTP, icy-* headers, metadata blocks every icy-metaint bytes
# when asked), a playlist pointing at it, and a 404; and files as a web server does (length,
# byte ranges): /file is the same audio, /other the second file given, /plain that file from a
# server that ignores ranges. Prints its port, then serves until killed.
import re, socket, sys, threading, time

audio = open(sys.argv[1], 'rb').read()
files = {'/file': audio}
if len(sys.argv) > 2:
    files['/other'] = files['/plain'] = open(sys.argv[2], 'rb').read()
METAINT = 8192
TITLES = [(0, "Artist - One"), (6, "Artist - Two")]  # after these audio blocks

def meta_block(index):
    title = None
    for start, t in TITLES:
        if index == start:
            title = t
    if title is None:
        return b'\0'
    text = ("StreamTitle='%s';StreamUrl='';" % title).encode()
    text += b'\0' * (-len(text) % 16)
    return bytes([len(text) // 16]) + text

def handle(conn, port):
    try:
        conn.settimeout(10)
        req = b''
        while b'\r\n\r\n' not in req:
            chunk = conn.recv(4096)
            if not chunk:
                return
            req += chunk
        head = req.decode('latin-1')
        path = head.split(' ')[1]
        wants_meta = 'icy-metadata: 1' in head.lower()
        if path == '/list.pls':
            body = ("[playlist]\nNumberOfEntries=1\nFile1=http://127.0.0.1:%d/stream\n" % port).encode()
            conn.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n' + body)
            return
        if path in files:
            data = files[path]
            m = path != '/plain' and re.search(r'^range: bytes=(\d+)-', head, re.I | re.M)
            start = int(m.group(1)) if m else 0
            if m:
                status = b'HTTP/1.1 206 Partial Content\r\nContent-Range: bytes %d-%d/%d' % (
                    start, len(data) - 1, len(data))
            else:
                status = b'HTTP/1.1 200 OK\r\nAccept-Ranges: bytes'
            conn.sendall(status + b'\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n'
                         b'Connection: close\r\n\r\n' % (len(data) - start) + data[start:])
            return
        if path not in ('/stream', '/http', '/slow'):
            conn.sendall(b'HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<h1>no</h1>')
            return
        status = b'ICY 200 OK' if path == '/stream' else b'HTTP/1.0 200 OK'
        headers = [status, b'icy-name: Test Radio', b'icy-genre: Testing', b'icy-br: 128',
                   b'content-type: audio/mpeg']
        if wants_meta:
            headers.append(b'icy-metaint: %d' % METAINT)
        conn.sendall(b'\r\n'.join(headers) + b'\r\n\r\n')
        pos, block = 0, 0
        while pos < len(audio):
            piece = audio[pos:pos + METAINT]
            conn.sendall(piece)
            pos += len(piece)
            if wants_meta and len(piece) == METAINT:
                conn.sendall(meta_block(block))
            block += 1
            if path == '/slow' and block == 6:
                time.sleep(1.5)
            if path == '/stream' and block == 6:
                time.sleep(0.5)  # the listener is set up by now
        # Then the connection drops, as a lost stream's does.
    except OSError:
        pass
    finally:
        conn.close()

def main():
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(('127.0.0.1', 0))
    srv.listen(8)
    port = srv.getsockname()[1]
    print(port, flush=True)
    srv.settimeout(120)  # never outlive a broken test by much
    while True:
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            return
        threading.Thread(target=handle, args=(conn, port), daemon=True).start()

main()
