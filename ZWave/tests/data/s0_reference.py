#!/usr/bin/env python3
"""An independent S0 reference for the Z-Wave security tests, on python3-cryptography's AES-128.

  s0_reference.py keys NET                         network, authentication and encryption keys
  s0_reference.py ecb KEY BLOCK                    one AES-128 block
  s0_reference.py encap NET SENDER RECEIVER SRC DST INNER
                                                   the parameters of a Message Encapsulation
  s0_reference.py decap NET RECEIVER SRC DST PARAMS
                                                   "SEQ INNER" when its MAC verifies, else BADMAC

Every argument and answer is hexadecimal without separators. The MAC is written out here: the
initialisation vector (sender's nonce, receiver's nonce) encrypted, then each 16-byte block of
header, source, destination, length and encrypted payload (zero padded) XORed in and encrypted;
its first 8 bytes are the code.
"""
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def ecb(key, block):
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return enc.update(block) + enc.finalize()


def keys(net):
    return ecb(net, b"\x55" * 16), ecb(net, b"\xaa" * 16)


def ofb(key, iv, data):
    enc = Cipher(algorithms.AES(key), modes.OFB(iv)).encryptor()
    return enc.update(data) + enc.finalize()


def mac(key, iv, src, dst, encrypted):
    data = bytes([0x81, src, dst, len(encrypted)]) + encrypted
    data += b"\x00" * (-len(data) % 16)
    state = ecb(key, iv)
    for i in range(0, len(data), 16):
        state = ecb(key, bytes(a ^ b for a, b in zip(state, data[i:i + 16])))
    return state[:8]


def main(argv):
    h = bytes.fromhex
    cmd = argv[1]
    if cmd == "keys":
        net = h(argv[2])
        auth, enc = keys(net)
        print((net + auth + enc).hex())
    elif cmd == "ecb":
        print(ecb(h(argv[2]), h(argv[3])).hex())
    elif cmd == "encap":
        auth, enc = keys(h(argv[2]))
        sender, receiver = h(argv[3]), h(argv[4])
        src, dst = int(argv[5], 16), int(argv[6], 16)
        inner = h(argv[7])
        encrypted = ofb(enc, sender + receiver, b"\x00" + inner)
        print((sender + encrypted + receiver[:1] + mac(auth, sender + receiver, src, dst, encrypted)).hex())
    elif cmd == "decap":
        auth, enc = keys(h(argv[2]))
        receiver = h(argv[3])
        src, dst = int(argv[4], 16), int(argv[5], 16)
        params = h(argv[6])
        sender, encrypted, code = params[:8], params[8:-9], params[-8:]
        if params[-9] != receiver[0] or mac(auth, sender + receiver, src, dst, encrypted) != code:
            print("BADMAC")
            return 0
        plain = ofb(enc, sender + receiver, encrypted)
        print(plain[:1].hex(), plain[1:].hex())
    else:
        print("unknown command", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
