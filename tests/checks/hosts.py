"""A published tree (published/<host>/<path>) served as the hosts it holds:
each host's folder by Python's http.server on 127.0.0.1, on a port of its
own, as that host's root. An address's scheme and host are mapped to its
host's server: https:// too goes to the plain http:// server, as nothing
here holds the host's certificate, and what is checked is which bytes an
address gives. Each server runs in a thread of this process; each fetch
waits at most WAIT seconds.

  with Hosts(tree) as hosts:
      hosts.local("https://example.org/download/hello.zip")
      hosts.fetch("https://example.org/download/hello.zip")   # (status, bytes)
"""

import functools
import http.server
import threading
import urllib.error
import urllib.request
from pathlib import Path
from urllib.parse import urlsplit, urlunsplit

WAIT = 60


class _Quiet(http.server.SimpleHTTPRequestHandler):
    """Serves a folder, with no line on standard error for each request."""
    def log_message(self, *args):
        pass


def place(tree, url):
    """Where the address `url` is in the published tree `tree`."""
    parts = urlsplit(url)
    return Path(tree, parts.netloc.lower(), *[part for part in parts.path.split("/") if part])


class Hosts:
    def __init__(self, tree):
        self.tree = Path(tree)
        self.servers = {}
        hosts = sorted(path.name for path in self.tree.iterdir() if path.is_dir())
        for host in hosts:
            handler = functools.partial(_Quiet, directory=str(self.tree / host))
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers[host] = server
        # No proxy of the environment's is asked for 127.0.0.1.
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        for server in self.servers.values():
            server.shutdown()
            server.server_close()
        self.servers = {}

    def local(self, url):
        """The address of the local server that answers `url`."""
        parts = urlsplit(url)
        host = parts.netloc.lower()
        if parts.scheme not in ("http", "https") or host not in self.servers:
            raise LookupError(f"{url}: {self.tree} serves no {parts.scheme}://{host}, only "
                              f"{', '.join(sorted(self.servers)) or 'no host'}")
        port = self.servers[host].server_address[1]
        return urlunsplit(("http", f"127.0.0.1:{port}", parts.path, parts.query, ""))

    def fetch(self, url):
        """The status and the bytes that `url` answers with."""
        try:
            with self.opener.open(self.local(url), timeout=WAIT) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, b""
