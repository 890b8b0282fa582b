#pragma once
// CRC-32 of ISO-HDLC (reflected polynomial 0xEDB88320, the checksum of zlib, Ethernet and PNG), with zlib's
// continuation convention: start with 0 and pass the previous result to continue over the next piece.
//
// Both functions have C linkage and are exported from the updater executable's dynamic symbol table under
// exactly these names. Reentrant. The fastest kernel the processor offers is chosen on first use; every
// kernel gives the same result.

#ifdef __cplusplus
extern "C" {
#endif

// The CRC-32 of `length` bytes at `data`, continuing from `crc`; a length of 0 returns `crc` unchanged.
unsigned int crc32(unsigned int crc, const unsigned char* data, unsigned int length);

// crc32(crc, words as bytes, count * 4): `count` 32-bit words in their in-memory byte order.
unsigned int CalcCrc32(unsigned int crc, const unsigned int* words, unsigned int count);

#ifdef __cplusplus
}
#endif
