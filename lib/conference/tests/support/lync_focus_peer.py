#!/usr/bin/env python3
"""A scripted Lync focus on UDP for the conference tests.

It registers nothing: kamailio relays to it the requests for the focus (and
the provisioning SUBSCRIBE), and it sends its own requests to kamailio, which
finds our endpoint by its registration. Standard library only.

    lync_focus_peer.py SCENARIO.json

The scenario (JSON):
  port      UDP port on 127.0.0.1 to listen on
  proxy     "host:port" its own requests go to
  log       file each message seen or sent is appended to, one JSON object a
            line ({"dir": "in"|"out", "start": ..., "headers": {...}, "body": ...})
  lifetime  seconds after which it ends whatever happens (bounded)
  rules     list, first match wins, each used at most `times` (default 1):
            {"method": "SUBSCRIBE", "event": "vnd-microsoft-provisioning-v2",
             "status": 200, "reason": "OK", "content_type": "...", "body": "...",
             "headers": {"Name": "value"},
             "then": [{"method": "NOTIFY", "event": "...", "content_type": "...",
                       "body": "...", "headers": {...}}]}
            `then` requests go inside the dialog the answered request made,
            each once the previous one was answered (or its wait ran out);
            one with "outside": true goes in no dialog, to the address of
            record the answered request came from; an INVITE with "cancel":
            true is CANCELled once the far end answered it provisionally.
            With "then_after": PATH on the rule, its `then` requests wait
            (answering what comes meanwhile) until the file PATH exists;
            "after": PATH on one `then` request holds that one alike; a
            `then` body's "{requestId}" becomes the answered request's
            C3P requestId, "{requestId of TEXT}" that of the latest request
            received whose body contains TEXT.
A request no rule matches is answered 481 for NOTIFY/INFO inside no dialog of
ours, else 501. It ends once every rule ran out, or at `lifetime`.
"""

import json
import os
import re
import random
import socket
import string
import sys
import time

ANSWER_WAIT = 4.0  # seconds for the answer to one of our requests
RETRANSMIT = 0.5


def token(n=10):
    return "".join(random.choice(string.ascii_lowercase + string.digits) for _ in range(n))


class Message:
    def __init__(self, start, headers, body):
        self.start = start
        self.headers = headers  # list of (name, value) in order
        self.body = body

    @staticmethod
    def parse(data):
        text = data.decode("utf-8", "replace")
        head, _, body = text.partition("\r\n\r\n")
        lines = head.split("\r\n")
        headers = []
        for line in lines[1:]:
            if line[:1] in (" ", "\t") and headers:
                name, value = headers[-1]
                headers[-1] = (name, value + " " + line.strip())
                continue
            name, _, value = line.partition(":")
            headers.append((name.strip(), value.strip()))
        return Message(lines[0], headers, body)

    def get(self, name, default=""):
        short = {"via": "v", "from": "f", "to": "t", "call-id": "i", "contact": "m",
                 "content-type": "c", "content-length": "l", "event": "o", "cseq": "cseq"}
        wanted = {name.lower(), short.get(name.lower(), name.lower())}
        for n, v in self.headers:
            if n.lower() in wanted:
                return v
        return default

    def all(self, name):
        return [v for n, v in self.headers if n.lower() == name.lower()]

    def is_request(self):
        return not self.start.startswith("SIP/2.0")

    def method(self):
        return self.start.split(" ", 1)[0] if self.is_request() else self.get("CSeq").split()[-1]

    def status(self):
        return 0 if self.is_request() else int(self.start.split()[1])

    def encode(self):
        body = self.body.encode("utf-8")
        lines = [self.start] + ["%s: %s" % (n, v) for n, v in self.headers
                                if n.lower() != "content-length"]
        lines.append("Content-Length: %d" % len(body))
        return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8") + body


def request_id(body):
    found = re.search(r'requestId="([^"]*)"', body)
    return found.group(1) if found else ""


def uri_of(value):
    if "<" in value:
        return value[value.index("<") + 1:value.index(">")]
    return value.split(";", 1)[0].strip()


class Peer:
    def __init__(self, scenario):
        self.s = scenario
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", int(scenario["port"])))
        host, port = scenario["proxy"].rsplit(":", 1)
        self.proxy = (host, int(port))
        self.log = open(scenario["log"], "a", buffering=1)
        self.end = time.monotonic() + float(scenario.get("lifetime", 60))
        self.rules = [dict(r, left=r.get("times", 1)) for r in scenario.get("rules", [])]
        self.dialogs = {}  # Call-ID -> our dialog state
        self.cseq = 100
        self.answered = {}  # (call-id, cseq, method) -> encoded response (retransmissions)
        self.received = []  # bodies of the requests received, in order

    def note(self, direction, message):
        self.log.write(json.dumps({"dir": direction, "start": message.start,
                                   "headers": [[n, v] for n, v in message.headers],
                                   "body": message.body}) + "\n")

    def send(self, message, address):
        self.note("out", message)
        self.sock.sendto(message.encode(), address)

    def receive(self, until):
        left = min(until, self.end) - time.monotonic()
        if left <= 0:
            return None, None
        self.sock.settimeout(left)
        try:
            data, address = self.sock.recvfrom(65535)
        except socket.timeout:
            return None, None
        message = Message.parse(data)
        self.note("in", message)
        return message, address

    def respond(self, request, address, status, reason, headers=(), body="", content_type=""):
        key = (request.get("Call-ID"), request.get("CSeq"))
        to = request.get("To")
        if ";tag=" not in to and status > 100:
            dialog = self.dialogs.get(request.get("Call-ID"))
            to += ";tag=" + (dialog["tag"] if dialog else token())
        h = [("Via", v) for v in request.all("Via") or request.all("v")]
        h += [("From", request.get("From")), ("To", to), ("Call-ID", request.get("Call-ID")),
              ("CSeq", request.get("CSeq"))]
        h += [("Record-Route", v) for v in request.all("Record-Route")]
        h.append(("Contact", "<sip:focus@127.0.0.1:%d>" % int(self.s["port"])))
        h += list(headers)
        if body:
            h.append(("Content-Type", content_type or "application/xml"))
        response = Message("SIP/2.0 %d %s" % (status, reason), h, body)
        self.answered[key] = response
        self.send(response, address)
        return response

    def match(self, request):
        for rule in self.rules:
            if rule["left"] <= 0 or rule.get("method") != request.method():
                continue
            if rule.get("event") and rule["event"] not in request.get("Event"):
                continue
            if rule.get("contains") and rule["contains"] not in request.body:
                continue
            return rule
        return None

    def dialog_from(self, request, response):
        # Our side of the dialog the answered request opened.
        self.dialogs[request.get("Call-ID")] = {
            "call_id": request.get("Call-ID"),
            "local": response.get("To"),
            "remote": request.get("From"),
            "target": uri_of(request.get("Contact")) if request.get("Contact") else
            uri_of(request.get("From")),
            "tag": response.get("To").split(";tag=", 1)[1].split(";", 1)[0],
        }

    def request_in(self, dialog, spec, answered=None):
        self.cseq += 1
        method = spec["method"]
        if spec.get("outside"):
            aor = uri_of(dialog["remote"])
            dialog = {"local": "<sip:focus@127.0.0.1>;tag=" + token(), "remote": "<%s>" % aor,
                      "call_id": token(16), "target": aor}
        h = [("Via", "SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK%s;rport" %
              (int(self.s["port"]), token())),
             ("Max-Forwards", "70"), ("From", dialog["local"]), ("To", dialog["remote"]),
             ("Call-ID", dialog["call_id"]), ("CSeq", "%d %s" % (self.cseq, method)),
             ("Contact", "<sip:focus@127.0.0.1:%d>" % int(self.s["port"]))]
        if spec.get("event"):
            h.append(("Event", spec["event"]))
        h += list(spec.get("headers", {}).items())
        body = spec.get("body", "")
        if answered is not None and "{requestId}" in body:
            body = body.replace("{requestId}", request_id(answered.body))
        for text in re.findall(r"\{requestId of ([^}]*)\}", body):
            bodies = [b for b in reversed(self.received) if text in b]
            body = body.replace("{requestId of %s}" % text,
                                request_id(bodies[0]) if bodies else "")
        if body:
            h.append(("Content-Type", spec.get("content_type", "application/xml")))
        return Message("%s %s SIP/2.0" % (method, dialog["target"]), h, body)

    def ack(self, request, response):
        # The ACK of a refused INVITE: its Via, its CSeq number, the answer's To.
        h = [("Via", request.get("Via")), ("Max-Forwards", "70"), ("From", request.get("From")),
             ("To", response.get("To")), ("Call-ID", request.get("Call-ID")),
             ("CSeq", request.get("CSeq").split()[0] + " ACK")]
        return Message("ACK %s SIP/2.0" % request.start.split()[1], h, "")

    def cancel(self, request):
        h = [("Via", request.get("Via")), ("Max-Forwards", "70"), ("From", request.get("From")),
             ("To", request.get("To")), ("Call-ID", request.get("Call-ID")),
             ("CSeq", request.get("CSeq").split()[0] + " CANCEL")]
        return Message("CANCEL %s SIP/2.0" % request.start.split()[1], h, "")

    def transact(self, request, cancel=False):
        # Sends `request` to the proxy until a final answer or the bounded wait ends.
        deadline = time.monotonic() + ANSWER_WAIT
        self.send(request, self.proxy)
        resend = time.monotonic() + RETRANSMIT
        provisional = False
        while time.monotonic() < deadline:
            message, address = self.receive(min(deadline, resend))
            if message is None:
                if time.monotonic() >= resend and time.monotonic() < deadline:
                    self.send(request, self.proxy)
                    resend = time.monotonic() + RETRANSMIT
                continue
            if message.is_request():
                self.handle(message, address)
                continue
            if message.get("CSeq") == request.get("CSeq") and message.status() < 200:
                # Answered: no more resending; a CANCEL, if asked, once the
                # far end itself answered (not the proxy's 100).
                resend = deadline
                if cancel and message.status() > 100 and not provisional:
                    provisional = True
                    self.send(self.cancel(request), self.proxy)
                continue
            if message.get("CSeq") == request.get("CSeq") and message.status() >= 200:
                if request.method() == "INVITE" and message.status() >= 300:
                    self.send(self.ack(request, message), self.proxy)
                return message
        return None

    def handle(self, request, address):
        method = request.method()
        if method == "ACK":
            return
        known = self.answered.get((request.get("Call-ID"), request.get("CSeq")))
        if known is not None:
            self.send(known, address)
            return
        self.received.append(request.body)
        rule = self.match(request)
        if rule is None:
            if method in ("NOTIFY", "INFO", "BYE") and request.get("Call-ID") not in self.dialogs:
                self.respond(request, address, 481, "Call/Transaction Does Not Exist")
            else:
                self.respond(request, address, 501, "Not Implemented")
            return
        rule["left"] -= 1
        response = self.respond(request, address, int(rule.get("status", 200)),
                                rule.get("reason", "OK"), rule.get("headers", {}).items(),
                                rule.get("body", ""), rule.get("content_type", ""))
        if response.status() < 300 and request.get("Call-ID") not in self.dialogs:
            self.dialog_from(request, response)
        if rule.get("then") and rule.get("then_after"):
            self.wait_file(rule["then_after"])
        for spec in rule.get("then", []):
            if spec.get("after"):
                self.wait_file(spec["after"])
            answer = self.transact(
                self.request_in(self.dialogs[request.get("Call-ID")], spec, request),
                spec.get("cancel", False))
            if answer is None:
                self.log.write(json.dumps({"dir": "none", "start": "no answer to " +
                                           spec["method"]}) + "\n")

    def wait_file(self, path):
        # Answers what comes until `path` exists (or the lifetime ends).
        while not os.path.exists(path) and time.monotonic() < self.end:
            message, address = self.receive(time.monotonic() + 0.05)
            if message is not None and message.is_request():
                self.handle(message, address)

    def run(self):
        while time.monotonic() < self.end:
            if all(r["left"] <= 0 for r in self.rules) and self.rules:
                # Answer late retransmissions for a moment, then end.
                linger = time.monotonic() + 1.0
                while time.monotonic() < linger:
                    message, address = self.receive(linger)
                    if message is not None and message.is_request():
                        self.handle(message, address)
                return 0
            message, address = self.receive(self.end)
            if message is not None and message.is_request():
                self.handle(message, address)
        return 0 if not self.rules or all(r["left"] <= 0 for r in self.rules) else 1


def main():
    with open(sys.argv[1]) as f:
        scenario = json.load(f)
    return Peer(scenario).run()


if __name__ == "__main__":
    sys.exit(main())
