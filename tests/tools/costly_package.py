"""An encrypted package of about 5 KB whose key derivation spins ten million SHA-512 rounds
before its verifier (random bytes) fails it: the whole cost comes before any check can refuse
the file."""
import base64
import os
import struct

import compound_file

PASSWORD_ENCRYPTOR = "http://schemas.microsoft.com/office/2006/keyEncryptor/password"


def costly_encrypted_package(spin_count=10_000_000):
    b64 = lambda n: base64.b64encode(os.urandom(n)).decode()
    params = ('blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES" '
              'cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512"')
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
           f'xmlns:p="{PASSWORD_ENCRYPTOR}">'
           f'<keyData saltSize="16" {params} saltValue="{b64(16)}"/>'
           f'<dataIntegrity encryptedHmacKey="{b64(64)}" encryptedHmacValue="{b64(64)}"/>'
           f'<keyEncryptors><keyEncryptor uri="{PASSWORD_ENCRYPTOR}">'
           f'<p:encryptedKey spinCount="{spin_count}" saltSize="16" {params} saltValue="{b64(16)}" '
           f'encryptedVerifierHashInput="{b64(16)}" encryptedVerifierHashValue="{b64(64)}" '
           f'encryptedKeyValue="{b64(32)}"/></keyEncryptor></keyEncryptors></encryption>')
    info = struct.pack("<HHI", 4, 4, 0x40) + xml.encode()
    stream = struct.pack("<Q", 4096) + os.urandom(4096)
    return compound_file.write([("EncryptionInfo", info), ("EncryptedPackage", stream)])
