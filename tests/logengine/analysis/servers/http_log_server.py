# An HTTP server (http.server) on 127.0.0.1 for the log download tests.
# argv: root folder, journal file, user, password. Every request must carry
# "Authorization: Basic" with that user and password (401 otherwise).
# Files are served with Content-Length and Last-Modified; below "/nolength/"
# without Content-Length (the body ends with the connection). The journal
# gets "GET <path> <status>" for each request. Faults by folder: below
# "/cut/" the body ends after half the file (with the whole Content-Length),
# below "/stall/" it stops there and the connection stays open; below
# "/trickle/" the rest follows at 10 bytes a second; below "/status<N>/" the
# answer is status N. A file ".fault" in the root holding one of "cut",
# "stall", "trickle", "status<N>" gives that fault to every file.
import base64, http.server, os, re, sys, time

root, journal, user, password = sys.argv[1:5]
expected = 'Basic ' + base64.b64encode(('%s:%s' % (user, password)).encode()).decode()

def note(text):
    with open(journal, 'a') as f:
        f.write(text + '\n')

class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.headers.get('Authorization') != expected:
            note('GET %s 401' % self.path)
            self.send_response(401)
            self.send_header('WWW-Authenticate', 'Basic realm="logs"')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        fault = self.path.split('/')[1] if self.path.count('/') > 1 else ''
        try:
            with open(os.path.join(root, '.fault')) as f:
                fault = f.read().strip()
        except OSError:
            pass
        status = re.match(r'status(\d+)$', fault)
        if status:
            note('GET %s %s' % (self.path, status.group(1)))
            self.send_response(int(status.group(1)))
            self.send_header('Location', '/logs/ex0901.log')
            self.send_header('Content-Length', '3')
            self.end_headers()
            self.wfile.write(b'no\n')
            return
        local = self.translate_path(self.path)
        if not os.path.isfile(local):
            note('GET %s 404' % self.path)
            self.send_error(404)
            return
        note('GET %s 200' % self.path)
        if fault in ('cut', 'stall', 'trickle'):
            with open(local, 'rb') as f:
                data = f.read()
            self.close_connection = True
            self.send_response(200)
            self.send_header('Content-Length', str(len(data)))
            self.send_header('Last-Modified', self.date_time_string(int(os.path.getmtime(local))))
            self.end_headers()
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            if fault == 'stall':
                time.sleep(3600)
            if fault == 'trickle':
                for i in range(len(data) // 2, len(data)):
                    time.sleep(0.1)
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
            return
        if self.path.startswith('/nolength/'):
            self.close_connection = True
            self.send_response(200)
            self.send_header('Last-Modified', self.date_time_string(int(os.path.getmtime(local))))
            self.end_headers()
            with open(local, 'rb') as f:
                self.wfile.write(f.read())
            return
        super().do_GET()

server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
