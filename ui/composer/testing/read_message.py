"""Reads one message (bytes on stdin) with Python's email package under
policy.default and prints what a reader sees of it as JSON: the header
fields decoded, the part tree, the text and HTML bodies, the attachments
and the inline parts with their bytes in base64."""
import base64
import json
import sys
from email import policy
from email.parser import BytesParser


def tree(part):
    if part.is_multipart():
        return {"type": part.get_content_type(), "parts": [tree(p) for p in part.iter_parts()]}
    return {"type": part.get_content_type()}


def header(msg, name):
    value = msg.get(name)
    return None if value is None else str(value)


def main():
    raw = sys.stdin.buffer.read()
    msg = BytesParser(policy=policy.default).parsebytes(raw)
    text = html = None
    attachments = []
    inline = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        disposition = part.get_content_disposition()
        ctype = part.get_content_type()
        if disposition == "attachment":
            attachments.append({
                "filename": part.get_filename(),
                "type": ctype,
                "content": base64.b64encode(part.get_payload(decode=True)).decode(),
            })
        elif part.get("Content-ID") is not None:
            inline.append({
                "cid": str(part.get("Content-ID")).strip("<>"),
                "type": ctype,
                "content": base64.b64encode(part.get_payload(decode=True)).decode(),
            })
        elif ctype == "text/plain" and text is None:
            text = part.get_content()
        elif ctype == "text/html" and html is None:
            html = part.get_content()
    print(json.dumps({
        "from": header(msg, "From"),
        "to": header(msg, "To"),
        "cc": header(msg, "Cc"),
        "bcc": header(msg, "Bcc"),
        "subject": header(msg, "Subject"),
        "messageId": header(msg, "Message-ID"),
        "inReplyTo": header(msg, "In-Reply-To"),
        "references": header(msg, "References"),
        "defects": [type(d).__name__ for p in msg.walk() for d in p.defects],
        "tree": tree(msg),
        "text": text,
        "html": html,
        "attachments": attachments,
        "inline": inline,
        "headerNames": list(msg.keys()),
    }))


main()
