#!/usr/bin/env bash
# Makes the committed samples of the standard formats. Needs ffmpeg; tests do not.
# Run from the repository root: tests/data/make-samples.sh [section...]
set -euo pipefail
cd "$(dirname "$0")/../.."

# --- stream-type judge: one short sample per standard container and codec ---
judge() {
  local out=tests/data/judge
  mkdir -p "$out"
  local v="-f lavfi -i testsrc=size=176x144:rate=25 -t 1"
  local a="-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1"
  ffmpeg -y -v error $v -c:v libx264 -preset veryfast -f h264 "$out/h264.264"
  ffmpeg -y -v error $v -c:v libx265 -x265-params log-level=error -f hevc "$out/h265.265"
  ffmpeg -y -v error $v -c:v mpeg4 -f m4v "$out/mpeg4.m4v"
  ffmpeg -y -v error $v -c:v mpeg2video -f mpeg2video "$out/mpeg2.m2v"
  ffmpeg -y -v error $v -c:v mpeg2video -f vob "$out/ps.mpg"
  ffmpeg -y -v error $v -c:v libx264 -preset veryfast -f mpegts "$out/ts.ts"
  ffmpeg -y -v error $a -c:a aac -f adts "$out/adts.aac"
  ffmpeg -y -v error $a -c:a libmp3lame -metadata title=zolmar -f mp3 "$out/id3.mp3"
  ffmpeg -y -v error $v -c:v flv1 -f flv "$out/sorenson.flv"
  ffmpeg -y -v error $v -c:v libx264 -preset veryfast -f mp4 "$out/h264.mp4"
  ffmpeg -y -v error $v -c:v mpeg4 -f avi "$out/mpeg4.avi"
  ffmpeg -y -v error $a -c:a pcm_s16le -f wav "$out/pcm.wav"
  ffmpeg -y -v error $v -c:v wmv2 -f asf "$out/wmv2.asf"
}
