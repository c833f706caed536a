# An HTTP server on 127.0.0.1 for the page-title and page-fetch tests.
# argv: root folder, journal file. Files under the root are served with
# Content-Length. Special paths:
#   /nolength/<file>  the file without Content-Length (ends with the connection)
#   /dribble/<file>   the file in pieces of 100 bytes, each sent on its own
#   /short            announces 10 bytes, sends 5 and closes
#   /huge             announces 2 MiB, sends 100 bytes and closes
#   /hang             answers nothing until the server stops
#   /away             redirects to another host
#   /moved/<file>     redirects to /<file> on this host
# The journal gets "GET <path> <Host header>" for each request.
import http.server, os, socketserver, sys, time

root, journal = sys.argv[1:3]

def note(text):
    with open(journal, 'a') as f:
        f.write(text + '\n')

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def head(self, status, headers):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def do_GET(self):
        path = self.path.split('?')[0]
        note('GET %s %s' % (self.path, self.headers.get('Host', '')))
        if path == '/hang':
            time.sleep(3600)
            return
        if path == '/away':
            self.head(302, [('Location', 'http://other.example.net/away'), ('Content-Length', '0')])
            return
        if path.startswith('/moved/'):
            self.head(301, [('Location', '/' + path[len('/moved/'):]), ('Content-Length', '0')])
            return
        if path == '/short':
            self.close_connection = True
            self.head(200, [('Content-Length', '10')])
            self.wfile.write(b'12345')
            return
        if path == '/huge':
            self.close_connection = True
            self.head(200, [('Content-Length', str(2 * 1024 * 1024))])
            self.wfile.write(b'x' * 100)
            return
        name = path
        for prefix in ('/nolength/', '/dribble/'):
            if name.startswith(prefix):
                name = '/' + name[len(prefix):]
        local = os.path.join(root, name.lstrip('/'))
        if not os.path.isfile(local):
            self.head(404, [('Content-Length', '0')])
            return
        with open(local, 'rb') as f:
            data = f.read()
        if path.startswith('/nolength/'):
            self.close_connection = True
            self.head(200, [('Content-Type', 'text/html')])
            self.wfile.write(data)
            return
        self.head(200, [('Content-Type', 'text/html'), ('Content-Length', str(len(data)))])
        if path.startswith('/dribble/'):
            for i in range(0, len(data), 100):
                self.wfile.write(data[i:i + 100])
                self.wfile.flush()
                time.sleep(0.005)
            return
        self.wfile.write(data)

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

server = Server(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
