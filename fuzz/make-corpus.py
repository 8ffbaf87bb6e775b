#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus (fuzz/corpus/<target>/) and dictionaries (fuzz/<target>.dict) from the
protocol's own layouts: well-formed firmware images of both families, the replies a board gives to each
operation the reply target runs, debug log datagrams and typed texts. Deterministic; run it again after a
layout changes and commit the result:
    fuzz/make-corpus.py
"""

import pathlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

MAGIC = 0xAA4321BB
SUCCESS = 0x40000000
ERROR = 0x60000000

# Command codes (protocol/*.h).
IDENTIFY = 0x9091
SWITCH, REBOOT, LOOPBACK = 0x90A9, 0x90A4, 0xB1AA
FLASH_START, FLASH_BLOCK, FLASH_END = 0x9094, 0x9097, 0x9099
FPGA_START, FPGA_DATA, FPGA_FINISH = 0x90AE, 0x90B8, 0x90C2
FW_READ, FW_SAVE = 0x90E7, 0x90E5
SET_ADDRESS, WRITE_DEVICE, READ_NETWORK, READ_DEVICE = 0x9112, 0x911C, 0x9117, 0x9121
READ_FLASH = 0x909C
IP_ASSIGN = 0x90CC

HEADER_SIZE = 160


def words(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def ack(command, value=0, magic=MAGIC):
    return words(magic, command | SUCCESS, value)


def error_reply(command, code):
    return words(MAGIC, command | ERROR, code)


def padded(data, size):
    return data + bytes(size - len(data))


# Firmware images (firmware/ImageTransform.h): the stored form swaps 00 and FF and rotates each nibble back.
def rotate_left(nibble):
    return ((nibble << 1) | (nibble >> 3)) & 0x0F


def rotate_right(nibble):
    return ((nibble >> 1) | (nibble << 3)) & 0x0F


def store_byte(restored):
    if restored == 0x00:
        return 0xFF
    if restored == 0xFF:
        return 0x00
    return (rotate_right(restored >> 4) << 4) | rotate_left(restored & 0x0F)


def stored(restored):
    return bytes(store_byte(b) for b in restored)


def restored_payload(size, texts, filler=b"x"):
    payload = bytearray(filler * size)
    for offset, text in texts:
        payload[offset:offset + len(text)] = text
    return bytes(payload[:size])


def tagged(tag, text):
    return tag + text + b"\0"


def image_file(payload_size, model_tag, revision, stamp_tag, stamp, extra=()):
    texts = [(0x40, tagged(model_tag, revision)), (0x80, tagged(stamp_tag, stamp)), *extra]
    return b"\xA5" * HEADER_SIZE + stored(restored_payload(payload_size, texts))


def loaded_words(file_bytes):
    """The 16-bit words a driver sends and compares for a loaded image file: the payload, then 160 zero bytes."""
    image = file_bytes[HEADER_SIZE:] + bytes(HEADER_SIZE)
    return [struct.unpack_from("<H", image, i)[0] for i in range(0, len(image) - 1, 2)]


def firmware_seeds():
    zelta = (b"DCO_HP+A461", b"  Mar  5 2025  ")
    return {
        "zelta-a410": image_file(512, b"PIC32++A410", b"0313", *zelta),
        "zelta-a411-dotted": image_file(512, b"PIC32++A411", b"3.1.45", *zelta),
        "zelta-kcnc-a667": image_file(1024, b"KCNC++A667", b"0402", b"DCO_HP+A461", b"Dec 31 2028"),
        "gateway-f932": image_file(512, b"PIC32++F932", b"0215", b"DCO_HP+F932", b"Jan  1 2026"),
        "gateway-leap-day": image_file(256, b"PIC32++F932", b"0215", b"DCO_HP+F932", b"Feb 29 2028")[:-4]
        + stored(b"abcd"),
        "no-tags": b"\xA5" * HEADER_SIZE + stored(restored_payload(256, [])),
        "misaligned": image_file(512, b"PIC32++A410", b"0313", *zelta)[:-1],
        "header-only": b"\xA5" * HEADER_SIZE,
    }


FIRMWARE_DICT = [b"PIC32++A410", b"PIC32++A411", b"PIC32++F932", b"KCNC++A667", b"KCNC++A566", b"DCO_HP+A461",
                 b"DCO_HP+F932", b"Mar  5 2025", b"3.1.45", b"0313"]


# The reply target (fuzz/fuzz_replies.cpp): | operation | options | datagrams |, each | flags | length LE | bytes |.
OPERATIONS = ["zelta-read-config", "zelta-save-config", "zelta-set-ip", "zelta-program-flash", "zelta-program-fpga",
              "zelta-switch", "zelta-reboot", "zelta-presence", "zelta-ecat-loopback", "gateway-read-network",
              "gateway-read-device", "gateway-verify-flash", "gateway-program-flash", "gateway-write-config",
              "gateway-set-ip", "generic-presence", "gateway-discovery"]
DECLINE = 1  # options bit 0


def framed(*datagrams, foreign=()):
    out = b""
    for index, datagram in enumerate(datagrams):
        out += bytes([1 if index in foreign else 0]) + struct.pack("<H", len(datagram)) + datagram
    return out


def reply_seed(operation, options, *datagrams, foreign=()):
    return bytes([OPERATIONS.index(operation), options]) + framed(*datagrams, foreign=foreign)


def identify_reply(boot_loader=False, address=(127, 0, 0, 2), model=0xA410):
    return (words(MAGIC, IDENTIFY | SUCCESS) + bytes(address) + words(model << 16 | 0x0702, 0, 0x0123 << 16 | 0x0105)
            + bytes([0x02, 0x4B, 0x52, 0x01, 0x01, 0x14]) + (b"\xAA\x55" if boot_loader else b"\0\0"))


def fwconfig_reply(pins, options):
    body = words(MAGIC, FW_READ | SUCCESS) + b"".join(struct.pack("<H", p) for p in pins)
    return padded(padded(body, 72) + bytes([options]), 80)


def read_flash_reply(chunk, announced=None):
    body = words(MAGIC, READ_FLASH | SUCCESS, 0, len(chunk) if announced is None else announced)
    return padded(body + b"".join(struct.pack("<H", w) for w in chunk), 528)


# The images fuzz_replies loads (1024 payload bytes, tags at 0x40 and 0x80, filler "x").
ZELTA_IMAGE = image_file(1024, b"PIC32++A410", b"3.50", b"DCO_HP+A461", b"Mar  5 2025")
GATEWAY_IMAGE = image_file(1024, b"PIC32++F932", b"0215", b"DCO_HP+F932", b"Jan  1 2026")
SACRIFICE = b"drained"  # the one waiting datagram each drain takes


def back_after_restart(boot_loader=False, model=0xA410):
    """What a presence check after a restart reads: a datagram for its drain, then its 40 identify polls."""
    return [SACRIFICE] + [identify_reply(boot_loader, model=model)] * 40


def flash_acks(file_bytes):
    blocks = (len(loaded_words(file_bytes)) + 255) // 256
    return [ack(FLASH_START)] + [ack(FLASH_BLOCK)] * blocks + [ack(FLASH_END)]


def verify_replies(file_bytes, corrupt_at=None):
    image_words = loaded_words(file_bytes)
    if corrupt_at is not None:
        image_words[corrupt_at] ^= 0x0101
    return [read_flash_reply(image_words[i:i + 256]) for i in range(0, len(image_words), 256)]


def reply_seeds():
    pins = [0x8003, 0xFFFF, 12, 33, 34]
    network = words(MAGIC, READ_NETWORK | SUCCESS) + bytes([255, 255, 255, 0, 192, 168, 1, 1])
    return {
        "zelta-read-config": reply_seed("zelta-read-config", 0, fwconfig_reply(pins, 0x05)),
        "zelta-read-config-a463": reply_seed("zelta-read-config", 4 << 1, fwconfig_reply(pins, 0x07)),
        "zelta-read-config-short": reply_seed("zelta-read-config", 0, fwconfig_reply(pins, 0x05)[:60]),
        "zelta-save-config": reply_seed("zelta-save-config", 0, ack(FW_SAVE)),
        "zelta-save-config-error": reply_seed("zelta-save-config", 0, error_reply(FW_SAVE, 113)),
        "zelta-set-ip": reply_seed("zelta-set-ip", 0, ack(IP_ASSIGN)),
        "zelta-set-ip-foreign-first": reply_seed("zelta-set-ip", 0, ack(IP_ASSIGN), error_reply(IP_ASSIGN, 115),
                                                 foreign={0}),
        "zelta-program-flash": reply_seed("zelta-program-flash", 0, *flash_acks(ZELTA_IMAGE), ack(REBOOT),
                                          *back_after_restart(), SACRIFICE, identify_reply(), identify_reply()),
        "zelta-program-flash-a414": reply_seed("zelta-program-flash", 1 << 1, *flash_acks(ZELTA_IMAGE)),
        "zelta-program-flash-refused": reply_seed("zelta-program-flash", 0, ack(FLASH_START),
                                                  error_reply(FLASH_BLOCK, 114), SACRIFICE, identify_reply(True)),
        # Options bits 4-5 pick the FPGA file: 0, 512 (a whole block, then one of 0 bytes) or 600 bytes.
        "zelta-program-fpga": reply_seed("zelta-program-fpga", 2 << 4, ack(FPGA_START), ack(FPGA_DATA),
                                         ack(FPGA_DATA), ack(FPGA_FINISH, 256), ack(FPGA_FINISH, 0), SACRIFICE,
                                         *[identify_reply(True)] * 6),
        "zelta-program-fpga-empty": reply_seed("zelta-program-fpga", 0, ack(FPGA_START), ack(FPGA_DATA),
                                               ack(FPGA_FINISH, 0x21)),
        "zelta-program-fpga-slow-cut": reply_seed("zelta-program-fpga", 1 << 4 | 1 << 1, ack(FPGA_START),
                                                  ack(FPGA_DATA), ack(FPGA_DATA), ack(FPGA_FINISH, 256)[:10]),
        "zelta-switch": reply_seed("zelta-switch", 0, ack(SWITCH), *back_after_restart(True)),
        "zelta-reboot": reply_seed("zelta-reboot", 0, ack(REBOOT), *back_after_restart()),
        "zelta-presence": reply_seed("zelta-presence", 0, SACRIFICE, *[identify_reply()] * 6),
        "zelta-presence-error": reply_seed("zelta-presence", 0, SACRIFICE, error_reply(IDENTIFY, 110)),
        "zelta-ecat-loopback": reply_seed("zelta-ecat-loopback", 0, ack(LOOPBACK)),
        "gateway-read-network": reply_seed("gateway-read-network", 0, padded(network, 32)),
        "gateway-read-device": reply_seed("gateway-read-device", 0,
                                          padded(padded(words(MAGIC, READ_DEVICE | SUCCESS), 72) + b"\1", 80)),
        "gateway-verify-flash": reply_seed("gateway-verify-flash", 0, *verify_replies(GATEWAY_IMAGE)),
        "gateway-verify-flash-mismatch": reply_seed("gateway-verify-flash", 0,
                                                    *verify_replies(GATEWAY_IMAGE, corrupt_at=300)),
        "gateway-verify-flash-empty": reply_seed("gateway-verify-flash", 0, *[read_flash_reply([], 0)] * 3),
        "gateway-program-flash": reply_seed("gateway-program-flash", 0, *flash_acks(GATEWAY_IMAGE),
                                            *verify_replies(GATEWAY_IMAGE), ack(REBOOT),
                                            *back_after_restart(model=0xF932)[:12]),
        "gateway-program-flash-refused": reply_seed("gateway-program-flash", 0, ack(FLASH_START),
                                                    error_reply(FLASH_BLOCK, 116), SACRIFICE,
                                                    *[identify_reply(True, model=0xF932)] * 6),
        "gateway-set-ip-error": reply_seed("gateway-set-ip", 0, error_reply(IP_ASSIGN, 112)),
        "gateway-write-mask": reply_seed("gateway-write-config", 0, ack(SET_ADDRESS)),
        "gateway-write-mode": reply_seed("gateway-write-config", 2 << 1, ack(WRITE_DEVICE)),
        "gateway-set-ip": reply_seed("gateway-set-ip", 0, ack(IP_ASSIGN)),
        "generic-presence": reply_seed("generic-presence", DECLINE, SACRIFICE, identify_reply(True, model=0xB100)),
        "gateway-discovery": reply_seed("gateway-discovery", 0, identify_reply(model=0xF932),
                                        identify_reply(True, (127, 0, 0, 3), 0xF932) + b"longer", b"\0" * 40),
    }


REPLY_DICT = [struct.pack("<I", MAGIC)] + [struct.pack("<I", c | SUCCESS) for c in (
    IDENTIFY, SWITCH, REBOOT, LOOPBACK, FLASH_START, FLASH_BLOCK, FLASH_END, FPGA_START, FPGA_DATA, FPGA_FINISH,
    FW_READ, FW_SAVE, SET_ADDRESS, WRITE_DEVICE, READ_NETWORK, READ_DEVICE, READ_FLASH, IP_ASSIGN)] + [
    struct.pack("<I", c | ERROR) for c in (IDENTIFY, FLASH_BLOCK, FPGA_FINISH, IP_ASSIGN)] + [
    struct.pack("<I", 256), b"\xAA\x55"]


# Debug log datagrams (protocol/LogPacket.h): 8 header bytes, a 2-byte length, the text; at least 15 bytes.
def log_datagram(text, length=None):
    body = bytes(8) + struct.pack("<H", len(text) if length is None else length) + text
    return body + bytes(max(0, 15 - len(body)))


def log_seeds():
    return {
        "one-line": framed(log_datagram(b"boot\n")),
        "lines-across-datagrams": framed(log_datagram(b"axis 1 "), log_datagram(b"ready\nspindle"),
                                         log_datagram(b" off\n")),
        "longest": framed(log_datagram(b"L" * 199 + b"\n")),
        "length-over-200": framed(log_datagram(b"x" * 30, 201)),
        "length-past-datagram": framed(log_datagram(b"short\n", 150)),
        "longer-than-read": framed(log_datagram(b"y" * 240)),
        "zero-in-text": framed(log_datagram(b"before\0after\n")),
        "foreign-host": framed(log_datagram(b"not the board\n"), foreign={0}),
        "too-short": framed(b"\0" * 14),
    }


def typed_seeds():
    texts = [b"192.168.1.20", b"010.1.2.3", b"0x7f.1", b"192.168.1", b"1.2.3.4 junk", b"255.255.255.255",
             b"0.0.0.0", b"4294967295", b"  42", b"-7", b"+63", b"99999999999999999999", b"0", b"00",
             b"Mar  5 2025", b"Feb 29 2028", b"Dec 31 9999", b"0313", b"3.1.45", b"3.45.0", b"0215", b" 1"]
    return {f"text-{index:02}": text for index, text in enumerate(texts)}


TYPED_DICT = [b"Jan", b"Feb", b"Dec", b"0x", b"255", b"."]


def write_target(name, seeds, dictionary=None):
    folder = CORPUS / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for seed_name, data in seeds.items():
        (folder / seed_name).write_bytes(data)
    if dictionary:
        lines = ['"' + "".join(chr(b) if 0x20 <= b < 0x7F and b not in b'"\\' else f"\\x{b:02X}" for b in entry) + '"'
                 for entry in dictionary]
        (HERE / f"{name}.dict").write_text("# Written by fuzz/make-corpus.py\n" + "\n".join(lines) + "\n")


def main():
    # The target reads whole files, in which the tags appear in stored form.
    write_target("fuzz_firmware_image", firmware_seeds(), [stored(entry) for entry in FIRMWARE_DICT])
    write_target("fuzz_replies", reply_seeds(), REPLY_DICT)
    write_target("fuzz_debug_log", log_seeds())
    write_target("fuzz_typed_text", typed_seeds(), TYPED_DICT)


if __name__ == "__main__":
    main()
