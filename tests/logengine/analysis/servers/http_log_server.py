# An HTTP server (http.server) on 127.0.0.1 for the log download tests.
# argv: root folder, journal file, user, password. Every request must carry
# "Authorization: Basic" with that user and password (401 otherwise).
# Files are served with Content-Length and Last-Modified; below "/nolength/"
# without Content-Length (the body ends with the connection). The journal
# gets "GET <path> <status>" for each request.
import base64, http.server, os, sys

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
        local = self.translate_path(self.path)
        if not os.path.isfile(local):
            note('GET %s 404' % self.path)
            self.send_error(404)
            return
        note('GET %s 200' % self.path)
        if self.path.startswith('/nolength/'):
            self.close_connection = True
            self.send_response(200)
            self.send_header('Last-Modified', self.date_time_string(int(os.path.getmtime(local))))
            self.end_headers()
            with open(local, 'rb') as f:
                self.wfile.write(f.read())
            return
        super().do_GET()

server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
