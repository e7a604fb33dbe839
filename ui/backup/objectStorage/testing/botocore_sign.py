"""Signs requests with botocore's S3SigV4Auth at a fixed time, for comparison.

Reads a JSON list of requests on stdin ({method, url, region, accessKeyId,
secretAccessKey, headers, bodyHex, time}) and writes, for each, the canonical
request, the string to sign and the headers botocore would send.
Run with Debian's /usr/bin/python3 (python3-botocore).
"""
import json
import sys

from botocore.auth import S3SigV4Auth, _host_from_url
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


def sign(item):
    body = bytes.fromhex(item["bodyHex"]) if item.get("bodyHex") is not None else None
    request = AWSRequest(method=item["method"], url=item["url"], headers=dict(item.get("headers", {})), data=body)
    auth = S3SigV4Auth(Credentials(item["accessKeyId"], item["secretAccessKey"]), "s3", item["region"])
    request.context["timestamp"] = item["time"]
    auth._modify_request_before_signing(request)
    canonical = auth.canonical_request(request)
    string_to_sign = auth.string_to_sign(request, canonical)
    auth._inject_signature_to_request(request, auth.signature(string_to_sign, request))
    headers = {name.lower(): value for name, value in request.headers.items()}
    headers["host"] = _host_from_url(item["url"])
    return {"canonicalRequest": canonical, "stringToSign": string_to_sign, "headers": headers}


json.dump([sign(item) for item in json.load(sys.stdin)], sys.stdout)
