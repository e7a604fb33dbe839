import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';

import { md5Hex } from './md5';

describe('md5Hex', () => {
  // The test suite of RFC 1321, appendix A.5.
  it.each([
    ['', 'd41d8cd98f00b204e9800998ecf8427e'],
    ['a', '0cc175b9c0f1b6a831c399e269772661'],
    ['abc', '900150983cd24fb0d6963f7d28e17f72'],
    ['message digest', 'f96b697d7cb7938d525a2f31aaf161d0'],
    ['abcdefghijklmnopqrstuvwxyz', 'c3fcd3d76192e4007dfb496cca67e13b'],
    ['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789', 'd174ab98d277d9f5a5611c2c9f419d9f'],
    ['12345678901234567890123456789012345678901234567890123456789012345678901234567890', '57edf4a22be3c955ac49da2e2107b67a'],
  ])('RFC 1321 suite: %j', (text, digest) => {
    expect(md5Hex(text)).toBe(digest);
  });

  // Lengths around the 56-byte padding boundary and past one block, where a
  // wrong length word or a missing extra block shows.
  it.each([55, 56, 57, 63, 64, 65, 119, 120, 1000])('agrees with node for %i bytes', (n) => {
    const text = 'x'.repeat(n);
    expect(md5Hex(text)).toBe(createHash('md5').update(Buffer.from(text, 'latin1')).digest('hex'));
  });

  it('digests the low eight bits of each character beyond ASCII', () => {
    // "é" is U+00E9 (one byte E9); "ā" is U+0101, whose low byte is 01.
    expect(md5Hex('é')).toBe(createHash('md5').update(Buffer.from([0xe9])).digest('hex'));
    expect(md5Hex('ā')).toBe(createHash('md5').update(Buffer.from([0x01])).digest('hex'));
  });
});
