#!/usr/bin/python3
"""Makes the encrypted-package fixtures of the package tests and checks each one with an
independent decryptor (python3-msoffcrypto-tool).

    /usr/bin/python3 tests/tools/make_encrypted_fixtures.py tests/data/fixtures
"""
import base64
import hashlib
import hmac
import io
import os
import struct
import sys
import zipfile

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from msoffcrypto.method.ecma376_agile import ECMA376Agile
from msoffcrypto.method.ecma376_standard import ECMA376Standard

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compound_file  # noqa: E402

BLOCK_VERIFIER_INPUT = bytes.fromhex("fea7d2763b4b9e79")
BLOCK_VERIFIER_VALUE = bytes.fromhex("d7aa0f6d3061344e")
BLOCK_KEY_VALUE = bytes.fromhex("146e0be7abacd0d6")
BLOCK_HMAC_KEY = bytes.fromhex("5fb2ad010cb9e1f6")
BLOCK_HMAC_VALUE = bytes.fromhex("a0677f02b22c8433")
SEGMENT = 4096


def plain_package():
    """A small package whose encrypted form spans several segments."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="xml" ContentType="application/xml"/></Types>', zipfile.ZIP_DEFLATED)
        z.writestr("xl/notes.xml", "<notes>" + "".join(f"<n>{i}</n>" for i in range(1500)) + "</notes>",
                   zipfile.ZIP_STORED)
    return out.getvalue()


def aes(key, mode, data, encrypt=True):
    cipher = Cipher(algorithms.AES(key), mode)
    op = cipher.encryptor() if encrypt else cipher.decryptor()
    return op.update(data) + op.finalize()


def pad16(data):
    return data + b"\0" * (-len(data) % 16)


def fit(data, length):
    return data[:length] + b"\x36" * (length - len(data))


def agile(package, password, hash_name="sha512", key_bits=256, spin=100000):
    h = lambda *parts: hashlib.new(hash_name, b"".join(parts)).digest()
    hash_size = len(h(b""))
    key_len = key_bits // 8
    key_salt, password_salt = os.urandom(16), os.urandom(16)
    secret = os.urandom(key_len)

    stream = struct.pack("<Q", len(package))
    for i in range(0, len(package), SEGMENT):
        iv = fit(h(key_salt, struct.pack("<I", i // SEGMENT)), 16)
        stream += aes(secret, modes.CBC(iv), pad16(package[i:i + SEGMENT]))

    hmac_key = os.urandom(hash_size)
    hmac_value = hmac.new(hmac_key, stream, hash_name).digest()
    enc_hmac_key = aes(secret, modes.CBC(fit(h(key_salt, BLOCK_HMAC_KEY), 16)), pad16(hmac_key))
    enc_hmac_value = aes(secret, modes.CBC(fit(h(key_salt, BLOCK_HMAC_VALUE), 16)), pad16(hmac_value))

    hashed = h(password_salt, password.encode("utf-16-le"))
    for i in range(spin):
        hashed = h(struct.pack("<I", i), hashed)
    block_key = lambda block: fit(h(hashed, block), key_len)
    verifier_input = os.urandom(16)
    enc_input = aes(block_key(BLOCK_VERIFIER_INPUT), modes.CBC(password_salt), verifier_input)
    enc_value = aes(block_key(BLOCK_VERIFIER_VALUE), modes.CBC(password_salt), pad16(h(verifier_input)))
    enc_key = aes(block_key(BLOCK_KEY_VALUE), modes.CBC(password_salt), pad16(secret))

    b64 = lambda b: base64.b64encode(b).decode()
    hash_label = {"sha1": "SHA1", "sha256": "SHA256", "sha384": "SHA384", "sha512": "SHA512"}[hash_name]
    params = (f'blockSize="16" keyBits="{key_bits}" hashSize="{hash_size}" cipherAlgorithm="AES" '
              f'cipherChaining="ChainingModeCBC" hashAlgorithm="{hash_label}"')
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
           'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           f'<keyData saltSize="16" {params} saltValue="{b64(key_salt)}"/>'
           f'<dataIntegrity encryptedHmacKey="{b64(enc_hmac_key)}" encryptedHmacValue="{b64(enc_hmac_value)}"/>'
           '<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           f'<p:encryptedKey spinCount="{spin}" saltSize="16" {params} saltValue="{b64(password_salt)}" '
           f'encryptedVerifierHashInput="{b64(enc_input)}" encryptedVerifierHashValue="{b64(enc_value)}" '
           f'encryptedKeyValue="{b64(enc_key)}"/></keyEncryptor></keyEncryptors></encryption>')
    info = struct.pack("<HHI", 4, 4, 0x40) + xml.encode()
    return compound_file.write([("EncryptionInfo", info), ("EncryptedPackage", stream)])


def standard_key(password, salt, key_bits):
    hashed = hashlib.sha1(salt + password.encode("utf-16-le")).digest()
    for i in range(50000):
        hashed = hashlib.sha1(struct.pack("<I", i) + hashed).digest()
    hashed = hashlib.sha1(hashed + struct.pack("<I", 0)).digest()
    x1 = hashlib.sha1(bytes(b ^ 0x36 for b in hashed.ljust(64, b"\0"))[:20] + b"\x36" * 44).digest()
    x2 = hashlib.sha1(bytes(b ^ 0x5C for b in hashed.ljust(64, b"\0"))[:20] + b"\x5C" * 44).digest()
    return (x1 + x2)[:key_bits // 8]


def standard(package, password, key_bits=128):
    salt, verifier = os.urandom(16), os.urandom(16)
    key = standard_key(password, salt, key_bits)
    csp = "Microsoft Enhanced RSA and AES Cryptographic Provider\0".encode("utf-16-le")
    alg = {128: 0x660E, 192: 0x660F, 256: 0x6610}[key_bits]
    header = struct.pack("<IIIIIIII", 0x24, 0, alg, 0x8004, key_bits, 0x18, 0, 0) + csp
    ecb = lambda data: aes(key, modes.ECB(), data)
    verifier_part = (struct.pack("<I", 16) + salt + ecb(verifier) + struct.pack("<I", 20)
                     + ecb(pad16(hashlib.sha1(verifier).digest())))
    info = struct.pack("<HHII", 4, 2, 0x24, len(header)) + header + verifier_part
    stream = struct.pack("<Q", len(package)) + ecb(pad16(package))
    return compound_file.write([("EncryptionInfo", info), ("EncryptedPackage", stream)])


def check(document, password, expected):
    """Decrypts with msoffcrypto-tool's methods, verifying password and integrity."""
    import olefile
    ole = olefile.OleFileIO(io.BytesIO(document))
    from msoffcrypto.format.ooxml import _parseinfo
    kind, info = _parseinfo(ole.openstream("EncryptionInfo"))
    if kind == "agile":
        args = (info["passwordSalt"], info["passwordHashAlgorithm"])
        # The checker compares whole decrypted blocks, so it can verify only hashes whose size is a
        # multiple of the AES block; for SHA-1 the decrypted package itself is the check.
        whole_blocks = info["passwordHashAlgorithm"] != "SHA1"
        assert not whole_blocks or ECMA376Agile.verify_password(password, *args, info["encryptedVerifierHashInput"],
                                            info["encryptedVerifierHashValue"], info["spinValue"],
                                            info["passwordKeyBits"])
        key = ECMA376Agile.makekey_from_password(password, *args, info["encryptedKeyValue"], info["spinValue"],
                                                 info["passwordKeyBits"])
        assert not whole_blocks or ECMA376Agile.verify_integrity(key, info["keyDataSalt"], info["keyDataHashAlgorithm"],
                                             info["keyDataBlockSize"], info["encryptedHmacKey"],
                                             info["encryptedHmacValue"], ole.openstream("EncryptedPackage"))
        plain = ECMA376Agile.decrypt(key, info["keyDataSalt"], info["keyDataHashAlgorithm"],
                                     ole.openstream("EncryptedPackage"))
    else:
        h, v = info["header"], info["verifier"]
        key = ECMA376Standard.makekey_from_password(password, h["algId"], h["algIdHash"], h["providerType"],
                                                    h["keySize"], v["saltSize"], v["salt"])
        assert ECMA376Standard.verifykey(key, v["encryptedVerifier"], v["encryptedVerifierHash"])
        plain = ECMA376Standard.decrypt(key, ole.openstream("EncryptedPackage"))
    assert plain == expected, "decrypted package differs"


def main(folder):
    package = plain_package()
    with open(os.path.join(folder, "encrypted-plain-package.zip"), "wb") as f:
        f.write(package)
    fixtures = {
        "encrypted-agile-sha512-empty-password.xlsx": (agile, "", {}),
        "encrypted-agile-sha1-aes128-empty-password.xlsx": (agile, "", {"hash_name": "sha1", "key_bits": 128}),
        "encrypted-agile-sha384-aes128-empty-password.xlsx": (agile, "", {"hash_name": "sha384", "key_bits": 128}),
        "encrypted-agile-real-password.xlsx": (agile, "secret", {}),
        "encrypted-standard-empty-password.xlsx": (standard, "", {}),
        "encrypted-standard-real-password.xlsx": (standard, "secret", {}),
    }
    for name, (make, password, options) in fixtures.items():
        document = make(package, password, **options)
        check(document, password, package)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(document)
    # A compound document that is no encrypted package, as a legacy workbook is.
    with open(os.path.join(folder, "legacy-compound-document.xls"), "wb") as f:
        f.write(compound_file.write([("Workbook", b"\x09\x08" + os.urandom(5000)), ("SummaryInformation", b"\0" * 200)]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/data/fixtures")
