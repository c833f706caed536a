# An FTP server (pyftpdlib) on 127.0.0.1 for the log download tests.
# argv: root folder, journal file. User "loguser", password "logpw".
# Faults by file name: "nomdtm" in a name fails MDTM; "short" in a name
# reports a SIZE 10 bytes larger than the file; a folder named "hostile"
# lists names that are not plain file names besides its real files.
# Transfers that break off after half the file: "lie226" then confirms with
# 226, "cut426" aborts with 426, "stall" keeps the data connection open and
# sends nothing more, "trickle" sends the rest at 10 bytes a second. A file
# ".fault" in the root holding one of these words gives that fault to every
# transfer.
# The journal gets "DELE <path>" for each deleted file.
import logging, os, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

root, journal = sys.argv[1], sys.argv[2]

def note(text):
    with open(journal, 'a') as f:
        f.write(text + '\n')

class HalfProducer:
    # Half the bytes, then a failure (the server answers 426).
    def __init__(self, data):
        self.data = data
    def more(self):
        if self.data is None:
            raise RuntimeError('cut')
        data, self.data = self.data, None
        return data

class TrickleProducer:
    # One byte a tenth of a second (the server waits with it).
    def __init__(self, data):
        self.data = data
    def more(self):
        if not self.data:
            return b''
        time.sleep(0.1)
        data, self.data = self.data[:1], self.data[1:]
        return data

class DTP(DTPHandler):
    def close_when_done(self):
        if getattr(self.cmd_channel, 'stall', False):
            return  # says nothing more, and never ends the transfer
        super().close_when_done()

class Handler(FTPHandler):
    dtp_handler = DTP

    def ftp_RETR(self, file):
        name = os.path.basename(file)
        try:
            with open(os.path.join(root, '.fault')) as f:
                name += f.read().strip()
        except OSError:
            pass
        for fault in ('lie226', 'cut426', 'stall', 'trickle'):
            if fault in name:
                with open(file, 'rb') as f:
                    data = f.read()
                half = data[:len(data) // 2]
                self.stall = fault == 'stall'
                if fault == 'cut426':
                    self.push_dtp_data(HalfProducer(half), isproducer=True, cmd='RETR')
                elif fault == 'trickle':
                    self.push_dtp_data(TrickleProducer(data), isproducer=True, cmd='RETR')
                else:
                    self.push_dtp_data(half, cmd='RETR')
                return file
        return super().ftp_RETR(file)

    def ftp_MDTM(self, path):
        if 'nomdtm' in os.path.basename(path):
            self.respond('550 No modification time.')
            return
        return super().ftp_MDTM(path)

    def ftp_SIZE(self, path):
        if 'short' in os.path.basename(path) and self.fs.isfile(path):
            self.respond('213 %d' % (os.path.getsize(path) + 10))
            return
        return super().ftp_SIZE(path)

    def ftp_NLST(self, path):
        if os.path.basename(path.rstrip('/')) == 'hostile':
            names = ['../x.log', 'sub/../y.log', 'c:d.log', 'e\\f.log', '..', '.'] + sorted(os.listdir(path))
            self.push_dtp_data(('\r\n'.join(names) + '\r\n').encode(), cmd='NLST')
            return path
        return super().ftp_NLST(path)

    def ftp_DELE(self, path):
        done = super().ftp_DELE(path)
        if done:
            note('DELE ' + self.fs.fs2ftp(path))
        return done

logging.basicConfig(level=logging.CRITICAL)
authorizer = DummyAuthorizer()
authorizer.add_user('loguser', 'logpw', root, perm='elradfmwMT')
Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.address[1], flush=True)
server.serve_forever()
