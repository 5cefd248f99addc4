#!/bin/sh
# Regenerates the committed samples. Needs Debian's ffmpeg and openssl; the
# tests themselves need neither.
set -e
cd "$(dirname "$0")"

# --- qnav: key-frame payloads for picture-size probing, and encrypted spans
mkdir -p qnav
ff="ffmpeg -hide_banner -loglevel error -y -f lavfi"
$ff -i testsrc=size=352x198:rate=25 -frames:v 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f h264 qnav/h264_352x198.h264
$ff -i testsrc=size=200x116:rate=25 -frames:v 1 -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le \
    -x265-params log-level=error -f hevc qnav/h265_200x116_10bit.h265
$ff -i testsrc=size=176x144:rate=25 -frames:v 1 -c:v mpeg4 -q:v 10 -f m4v qnav/mpeg4_176x144.m4v
$ff -i testsrc=size=64x48:rate=25 -frames:v 1 -c:v mjpeg -q:v 10 -pix_fmt yuvj420p -f mjpeg qnav/jpeg_64x48.jpg
for f in qnav/h264_352x198.h264 qnav/h265_200x116_10bit.h265 qnav/mpeg4_176x144.m4v qnav/jpeg_64x48.jpg; do
  ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,coded_width,coded_height,pix_fmt \
      -of csv=p=0 "$f" > "$f.csv"
done

# Encrypted spans: 100 bytes of counting plain text (0x00..0x63), ECB under
# 128-, 192- and 256-bit keys (whole blocks only: 96 bytes), and OFB under a
# 256-bit key with an IV (all 100 bytes).
plain=qnav/plain100.bin
i=0; : > $plain
while [ $i -lt 100 ]; do printf "\\$(printf %03o $i)" >> $plain; i=$((i + 1)); done
head -c 96 $plain > qnav/plain96.tmp
k128=000102030405060708090a0b0c0d0e0f
k192=000102030405060708090a0b0c0d0e0f1011121314151617
k256=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
iv=f0e1d2c3b4a5968778695a4b3c2d1e0f
openssl enc -aes-128-ecb -nopad -K $k128 -in qnav/plain96.tmp -out qnav/ecb128.bin
openssl enc -aes-192-ecb -nopad -K $k192 -in qnav/plain96.tmp -out qnav/ecb192.bin
openssl enc -aes-256-ecb -nopad -K $k256 -in qnav/plain96.tmp -out qnav/ecb256.bin
openssl enc -aes-256-ofb -K $k256 -iv $iv -in $plain -out qnav/ofb256.bin
rm qnav/plain96.tmp
