#!/bin/sh
# Makes the committed sample streams and their reference lists.
# Needs ffmpeg and ffprobe (Debian 12: apt-get install -y ffmpeg).
# Run from anywhere; each section writes into its own folder below tests/data.
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y"
PROBE="ffprobe -v error"

# --- Elementary streams other than H.264/H.265, and audio frames ------------
# Per-frame references list pkt_pos, pkt_size, pict_type and the picture size
# in display order; stream references give the frame or sample rate.
video_refs() {
  $PROBE -show_entries stream=width,height,r_frame_rate -of compact=p=0 "$1" > "${1%.*}.stream.txt"
  $PROBE -show_entries frame=pkt_pos,pkt_size,pict_type,width,height,interlaced_frame,top_field_first \
    -of compact=p=0 "$1" > "${1%.*}.frames.txt"
}
audio_refs() {
  $PROBE -show_entries stream=sample_rate,channels,bit_rate -of compact=p=0 "$1" > "${1%.*}.stream.txt"
  $PROBE -show_entries packet=pos,size,duration_time -of compact=p=0 "$1" > "${1%.*}.packets.txt"
}

mkdir -p mpeg4 h263 flv jpeg mpeg2 mpegaudio aac
$FF -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 8 -c:v mpeg4 -bf 2 -g 4 -q:v 10 \
  -f m4v mpeg4/bframes_352x288.m4v
$FF -f lavfi -i testsrc2=size=320x240:rate=30000/1001 -frames:v 5 -c:v mpeg4 -g 5 -q:v 12 \
  -f m4v mpeg4/ntsc_320x240.m4v
# A panning window makes xvid choose global motion compensation (S-VOPs).
$FF -f lavfi -i "testsrc2=size=640x480:rate=25,crop=320:240:x='n*2':y='n*1'" -frames:v 10 \
  -c:v libxvid -gmc 1 -me_quality 6 -bf 0 -g 10 -q:v 8 -f m4v mpeg4/xvid_gmc_320x240.m4v
for f in mpeg4/*.m4v; do video_refs "$f"; done

for s in 128x96 176x144 352x288 704x576 1408x1152; do
  $FF -f lavfi -i testsrc2=size=$s:rate=25 -frames:v 2 -c:v h263 -g 2 -q:v 31 -f h263 h263/h263_$s.h263
done
$FF -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 2 -c:v h263p -g 2 -q:v 31 -f h263 h263/h263p_320x240.h263
for f in h263/*.h263; do video_refs "$f"; done

for s in 320x240 100x60; do
  $FF -f lavfi -i testsrc2=size=$s:rate=25 -frames:v 4 -c:v flv -g 3 -q:v 20 -an flv/flv1_$s.flv
done
for f in flv/*.flv; do video_refs "$f"; done

for s in 640x480 321x243 16x8; do
  $FF -f lavfi -i testsrc2=size=$s:rate=25 -frames:v 1 -c:v mjpeg -q:v 20 -f image2 jpeg/mjpeg_$s.jpg
done
$FF -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 1 -c:v ljpeg -pix_fmt bgr24 -f image2 jpeg/ljpeg_64x48.jpg
for f in jpeg/*.jpg; do video_refs "$f"; done

$FF -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 7 -c:v mpeg2video -bf 2 -g 6 -q:v 20 \
  -flags +ilme+ildct -top 1 -f mpeg2video mpeg2/interlaced_720x576.m2v
$FF -f lavfi -i testsrc2=size=5120x64:rate=30000/1001 -frames:v 3 -c:v mpeg2video -g 3 -q:v 25 \
  -f mpeg2video mpeg2/wide_5120x64.m2v
$FF -f lavfi -i testsrc2=size=176x144:rate=15 -frames:v 3 -c:v mpeg2video -g 3 -q:v 20 \
  -f mpeg2video mpeg2/rate15_176x144.m2v
for r in 5 10 12; do
  $FF -f lavfi -i testsrc2=size=176x144:rate=$r -frames:v 3 -c:v mpeg1video -strict unofficial -g 3 \
    -q:v 20 -f mpeg1video mpeg2/mpeg1_rate${r}_176x144.m1v
done
for f in mpeg2/*.m2v mpeg2/*.m1v; do video_refs "$f"; done

$FF -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.15 -ac 2 -c:a mp2 -b:a 128k \
  -f mp2 mpegaudio/mp2_44100.mp2
$FF -f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.3 -ac 1 -c:a mp2 -b:a 64k \
  -f mp2 mpegaudio/mp2_22050.mp2
$FF -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.15 -ac 2 -c:a libmp3lame -b:a 128k \
  -write_xing 0 -id3v2_version 0 -f mp3 mpegaudio/mp3_44100.mp3
for f in mpegaudio/*; do case "$f" in *.txt) ;; *) audio_refs "$f" ;; esac; done
$FF -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.15 -ac 2 -c:a aac -b:a 96k \
  -f adts aac/aac_48000.aac
$FF -f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.15 -ac 1 -c:a aac -b:a 48k \
  -f adts aac/aac_22050_mono.aac
for f in aac/*.aac; do audio_refs "$f"; done
# --- end of the elementary-stream section -----------------------------------

# --- H.264 and H.265 elementary streams ---------------------------------------
# Encoders put an access unit delimiter before every picture, so tests cut
# access units without the parsers under test. References: the stream line
# (coded size, rate, pixel format, field order), one line per frame in
# decode order (ffprobe lists frames in display order with their byte
# position, sorted here by that position), and the parameter-set and
# slice-header fields from the trace_headers filter.
h26x_refs() {
  $PROBE -show_entries stream=width,height,coded_width,coded_height,r_frame_rate,pix_fmt,field_order \
    -of compact=p=0 "$1" > "${1%.*}.stream.txt"
  $PROBE -show_entries frame=pkt_pos,pict_type,width,height,interlaced_frame,top_field_first \
    -of csv=p=0 "$1" | sed -e '/^$/d' -e 's/,*$//' | sort -t, -k1,1n > "${1%.*}.frames.csv"
  ffmpeg -hide_banner -loglevel trace -i "$1" -c:v copy -bsf:v trace_headers -f null - 2>&1 \
    | sed -n 's/^\[trace_headers[^]]*\] //p' \
    | grep -E '^(Sequence|Picture|Video|Slice|Access)|_type |nal_unit_type|first_(mb|slice)|pic_order_cnt_lsb |frame_num |pic_struct|slice_segment_address|dependent_slice|mb_adaptive|field_pic|bottom_field|pic_width|pic_height|frame_mbs_only|frame_crop|conf_win|chroma_format_idc|bit_depth|time_scale|num_units_in_tick|log2_|nuh_temporal' \
    | sed 's/  */ /g' > "${1%.*}.trace.txt"
}

mkdir -p h264 h265
X264="-c:v libx264 -x264-params aud=1"
$FF -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 6 $X264:bframes=2:b-adapt=0:keyint=6 -preset veryfast -crf 45 \
  h264/base_1920x1080_bframes.h264
$FF -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 6 -flags +ildct+ilme $X264:bframes=1:keyint=6 -crf 40 \
  h264/mbaff_352x288.h264
$FF -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 3 -pix_fmt yuv422p $X264:keyint=3 -preset veryfast -crf 48 \
  h264/yuv422_1920x1080.h264
$FF -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 3 -pix_fmt yuv444p $X264:keyint=3 -preset veryfast -crf 48 \
  h264/yuv444_1920x1080.h264
$FF -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 3 -pix_fmt yuv420p10le $X264:keyint=3 -crf 40 \
  h264/10bit_320x240.h264
$FF -f lavfi -i testsrc2=size=320x240:rate=30000/1001 -frames:v 3 $X264:keyint=3 -crf 40 \
  h264/ntsc_320x240.h264
$FF -f lavfi -i color=c=gray:size=176x144:rate=25 -frames:v 8 $X264:bframes=2:keyint=8 -crf 30 \
  h264/still_176x144.h264
for f in h264/*.h264; do h26x_refs "$f"; done

X265="-c:v libx265 -x265-params log-level=error:aud=1"
$FF -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 3 $X265:min-cu-size=16:keyint=3 -preset ultrafast -crf 45 \
  h265/mincu16_1920x1080.h265
$FF -f lavfi -i testsrc2=size=426x240:rate=25 -frames:v 3 -pix_fmt yuv420p10le $X265:keyint=3 -crf 40 \
  h265/10bit_426x240.h265
$FF -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 12 $X265:open-gop=1:keyint=8:min-keyint=8:scenecut=0:bframes=3:b-adapt=0 -crf 40 \
  h265/opengop_320x240.h265
$FF -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 6 $X265:temporal-layers=1:bframes=3:b-pyramid=1:keyint=6 -crf 40 \
  h265/temporal_320x240.h265
$FF -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 3 $X265:slices=4:keyint=3 -crf 40 \
  h265/slices_320x240.h265
$FF -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 4 -vf separatefields $X265:interlace=tff:keyint=8 -crf 40 \
  h265/fields_320x120.h265
$FF -f lavfi -i color=c=gray:size=64x64:rate=25 -frames:v 8 $X265:bframes=2:keyint=8 -crf 30 \
  h265/still_64x64.h265
for f in h265/*.h265; do h26x_refs "$f"; done

# --- Stream-type judge: one short sample per standard container and codec ----
mkdir -p judge
V="-f lavfi -i testsrc=size=176x144:rate=25 -t 1"
A="-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1"
$FF $V -c:v libx264 -preset veryfast -f h264 judge/h264.264
$FF $V -c:v libx265 -x265-params log-level=error -f hevc judge/h265.265
$FF $V -c:v mpeg4 -f m4v judge/mpeg4.m4v
$FF $V -c:v mpeg2video -f mpeg2video judge/mpeg2.m2v
$FF $V -c:v mpeg2video -f vob judge/ps.mpg
$FF $V -c:v libx264 -preset veryfast -f mpegts judge/ts.ts
$FF $A -c:a aac -f adts judge/adts.aac
$FF $A -c:a libmp3lame -metadata title=zolmar -f mp3 judge/id3.mp3
$FF $V -c:v flv1 -f flv judge/sorenson.flv
$FF $V -c:v libx264 -preset veryfast -f mp4 judge/h264.mp4
$FF $V -c:v mpeg4 -f avi judge/mpeg4.avi
$FF $A -c:a pcm_s16le -f wav judge/pcm.wav
$FF $V -c:v wmv2 -f asf judge/wmv2.asf

# --- Maker frames: key-frame payloads for picture-size probing, encrypted spans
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
# --- end of the qnav section ---------------------------------------------------

# --- AVI and FLV containers ---------------------------------------------------
# Packet references list the stream, pts, dts, size, position and key flag of every
# packet in file order.
packet_refs() {
  $PROBE -show_entries packet=stream_index,pts,dts,size,pos,flags -of compact=p=0 "$1" > "${1%.*}.packets.txt"
  $PROBE -show_entries stream=index,codec_name,width,height,r_frame_rate,sample_rate,channels \
    -of compact=p=0 "$1" > "${1%.*}.stream.txt"
}
mkdir -p avi flv
V="-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.4"
A="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.4"
A44="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.4"
$FF $V $A -c:v mpeg4 -g 5 -q:v 12 -c:a pcm_s16le -shortest avi/mpeg4_pcm.avi
$FF $V $A44 -c:v libx264 -preset veryfast -g 5 -bf 2 -crf 35 -c:a libmp3lame -b:a 32k avi/h264_mp3.avi
$FF $V $A44 -c:v libx264 -preset veryfast -g 5 -bf 0 -crf 35 -c:a aac -b:a 32k avi/h264_aac.avi
$FF $V $A44 -c:v libx264 -preset veryfast -g 5 -bf 2 -crf 35 -c:a aac -b:a 32k flv/h264_aac.flv
$FF $V $A44 -c:v flv1 -g 5 -q:v 12 -c:a libmp3lame -b:a 32k -ar 22050 flv/flv1_mp3.flv
for f in avi/*.avi flv/h264_aac.flv flv/flv1_mp3.flv; do packet_refs "$f"; done

# --- The demo stream of the maker's frame format ----------------------------
# Written by the test fixture builder (tests/fixtures/QNAVSample.cpp), not by
# ffmpeg; build it first: cmake --preset test && cmake --build build/test
# --target make_qnav_sample. BUILD names another build tree.
mkdir -p demo
"${BUILD:-../../build/test}/tests/Zolmar/sample/make_qnav_sample" demo/maker-frames.qnav

# --- MPEG-2 program streams ---------------------------------------------------
# Program streams as a DVD muxer writes them (2 KiB MPEG-2 packs, no stream
# map: the tests splice one in), with the packet references of each. AC-3 travels in
# private stream 1, which the stream parser passes over.
mkdir -p ps
V="-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.8"
A="-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.8"
$FF -fflags +bitexact $V $A -c:v mpeg2video -g 6 -bf 2 -q:v 10 -c:a mp2 -b:a 64k -f vob ps/m2v_mp2.mpg
$FF -fflags +bitexact $V $A -c:v libx264 -preset veryfast -g 6 -bf 0 -crf 35 -c:a mp2 -b:a 64k -f vob ps/h264_mp2.mpg
$FF -fflags +bitexact $V $A -c:v libx265 -preset veryfast -x265-params log-level=none:keyint=6:bframes=0 -crf 35 \
  -c:a ac3 -b:a 64k -f vob ps/h265_ac3.mpg
# Program streams as GStreamer's mpegpsmux writes them (Debian 12:
# gstreamer1.0-tools, -plugins-bad, -plugins-ugly, -libav): a stream map with
# 0x1B/0xE0 and the audio on 0xC0 in front, one PES packet per picture and
# per audio frame, few large packs. H.265 it cannot carry.
GST="gst-launch-1.0 -q mpegpsmux name=m ! filesink"
$GST location=ps/gst_h264_aac.mpg \
  videotestsrc num-buffers=50 pattern=ball ! video/x-raw,width=176,height=144,framerate=25/1 ! \
  x264enc key-int-max=10 bframes=0 speed-preset=veryfast ! h264parse ! m. \
  audiotestsrc num-buffers=20 samplesperbuffer=1600 ! audio/x-raw,rate=16000,channels=1 ! \
  avenc_aac bitrate=24000 ! aacparse ! audio/mpeg,stream-format=adts ! m.
$GST location=ps/gst_h264_mp2.mpg \
  videotestsrc num-buffers=25 pattern=ball ! video/x-raw,width=176,height=144,framerate=25/1 ! \
  x264enc key-int-max=10 bframes=2 speed-preset=veryfast ! h264parse ! m. \
  audiotestsrc num-buffers=25 samplesperbuffer=1152 ! audio/x-raw,rate=48000,channels=1 ! \
  avenc_mp2 bitrate=64000 ! mpegaudioparse ! m.
for f in ps/*.mpg; do packet_refs "$f"; done
# --- end of the program-stream section ----------------------------------------

# --- MPEG-2 transport streams -------------------------------------------------
# One audio frame per PES packet (-pes_payload_size 0), as cameras send them.
# Packet references list the stream, pts, dts, size, position and key flag of
# every packet in file order; stream references the PIDs and codecs.
mkdir -p ts
V="-f lavfi -i testsrc2=size=176x144:rate=25:duration=1"
A="-f lavfi -i sine=frequency=440:sample_rate=16000:duration=1"
$FF $V $A -map 0:v -map 1:a -c:v libx264 -preset veryfast -g 10 -bf 2 -crf 35 -c:a aac -b:a 24k \
  -pes_payload_size 0 -f mpegts ts/h264_aac.ts
$FF $V $A -map 0:v -map 1:a -c:v libx265 -preset veryfast -x265-params log-level=error:keyint=10:bframes=0 \
  -crf 35 -c:a mp2 -b:a 32k -ar 16000 -pes_payload_size 0 -f mpegts ts/h265_mp2.ts
$FF $V -c:v mpeg2video -g 10 -bf 2 -q:v 12 -f mpegts ts/mpeg2.ts
$FF $V $A -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 \
  -f lavfi -i sine=frequency=880:sample_rate=16000:duration=1 \
  -map 0:v -map 1:a -map 2:v -map 3:a -c:v libx264 -preset veryfast -g 10 -bf 0 -crf 38 -c:a aac -b:a 24k \
  -pes_payload_size 0 -program title=A:st=0:st=1 -program title=B:st=2:st=3 -f mpegts ts/two_programs.ts
# Several AAC frames in one PES packet, as the muxer packs them by default.
$FF $V $A -map 0:v -map 1:a -c:v libx264 -preset veryfast -g 10 -bf 0 -crf 35 -c:a aac -b:a 24k \
  -f mpegts ts/h264_aac_packed.ts
for f in ts/*.ts; do
  $PROBE -show_entries packet=stream_index,pts,dts,size,pos,flags -of compact=p=0 "$f" | grep . > "${f%.*}.packets.txt"
  $PROBE -show_entries stream=index,id,codec_name,width,height,r_frame_rate,sample_rate,channels \
    -of compact=p=0 "$f" | grep '^index' | sort -u > "${f%.*}.stream.txt"
done
# --- end of the transport stream section --------------------------------------

# --- ADTS and MP3 files -------------------------------------------------------
# An MPEG-1 Layer III file behind an ID3v2 tag (the judge's id3.mp3 is
# MPEG-2.5), with its packet references.
$FF -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.2 -ac 2 -c:a libmp3lame -b:a 128k \
  -write_xing 0 -id3v2_version 3 -metadata title=zolmar -f mp3 mpegaudio/id3_44100.mp3
audio_refs mpegaudio/id3_44100.mp3
# The same with the 128-byte ID3v1 tag at the end that most MP3 files carry.
$FF -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.2 -ac 2 -c:a libmp3lame -b:a 128k \
  -write_xing 0 -id3v2_version 3 -write_id3v1 1 -metadata title=zolmar -f mp3 mpegaudio/id3v1_44100.mp3
audio_refs mpegaudio/id3v1_44100.mp3
# --- end of the ADTS and MP3 section ------------------------------------------

# --- MP4 and QuickTime files --------------------------------------------------
# References: every packet (stream, dts, pts, size, position, key flag) with
# the edit lists ignored, so that times are those of the sample tables, and
# each stream's time base; the AAC tracks as ADTS (the frames a reader must
# hand out, header included); the video as Annex B (H.264, H.265: the
# parameter sets in front of every key frame) or with the configuration in
# front of key frames (MPEG-4 Part 2), which is what a reader of the file hands out.
mkdir -p mp4
mp4_refs() {
  $PROBE -ignore_editlist 1 -show_entries packet=stream_index,dts,pts,size,pos,flags -of csv=p=0 "$1" \
    > "${1%.*}.packets.csv"
  $PROBE -show_entries stream=index,codec_name,codec_tag_string,time_base,width,height,sample_rate,channels \
    -of csv=p=0 "$1" > "${1%.*}.stream.csv"
}
# The AAC streams of a file, one ADTS file each: base.a0.adts, base.a1.adts.
mp4_adts() {
  n=0
  for codec in $($PROBE -select_streams a -show_entries stream=codec_name -of csv=p=0 "$1"); do
    [ "$codec" = aac ] && $FF -ignore_editlist 1 -i "$1" -map 0:a:$n -c copy -f adts "${1%.*}.a$n.adts"
    n=$((n + 1))
  done
}
mp4_annexb() {
  case $($PROBE -select_streams v -show_entries stream=codec_name -of csv=p=0 "$1") in
    h264) $FF -ignore_editlist 1 -i "$1" -map 0:v -c copy -bsf:v h264_mp4toannexb -f h264 "${1%.*}.annexb" ;;
    hevc) $FF -ignore_editlist 1 -i "$1" -map 0:v -c copy -bsf:v hevc_mp4toannexb -f hevc "${1%.*}.annexb" ;;
    mpeg4) $FF -ignore_editlist 1 -i "$1" -map 0:v -c copy -bsf:v dump_extra=freq=keyframe -f m4v "${1%.*}.m4v" ;;
  esac
}
V="-f lavfi -i testsrc2=size=96x64:rate=25:duration=2"
A="-f lavfi -i sine=frequency=440:sample_rate=16000:duration=2"
A2="-f lavfi -i sine=frequency=660:sample_rate=8000:duration=1.2"
X264="-c:v libx264 -preset veryfast -crf 40"
AAC="-c:a aac -b:a 16k"
$FF $V $A $X264 -g 25 -bf 0 $AAC mp4/h264_aac.mp4
$FF $V $A $X264 -g 25 -bf 0 $AAC -movflags +faststart mp4/h264_aac_faststart.mp4
$FF $V $A $X264 -g 12 -bf 2 $AAC mp4/h264_bframes_aac.mp4
$FF -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.6 $X264 -g 1 mp4/h264_intra.mp4
$FF $V $A -c:v libx265 -preset veryfast -x265-params log-level=error:keyint=25:bframes=0 -crf 40 -tag:v hvc1 \
  $AAC mp4/h265_hvc1_aac.mp4
$FF $V $A -c:v mpeg4 -g 25 -q:v 20 -c:a libmp3lame -b:a 32k mp4/mpeg4_mp3.mp4
$FF $V $A $X264 -g 25 -bf 0 -c:a mp2 -b:a 32k mp4/h264_mp2.mp4
$FF -f lavfi -i testsrc2=size=64x48:rate=10:duration=0.3 -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3 \
  -c:v mjpeg -q:v 20 -c:a pcm_alaw -f mov mp4/mjpeg_alaw.mov
# Two audio tracks, the second shorter than the video and of another rate.
$FF $V $A $A2 -map 0:v -map 1:a -map 2:a $X264 -g 25 -bf 0 $AAC mp4/two_audio.mp4
# A duration of 5.6 s at a timescale of 10^9 needs 64 bits: a version-1 mdhd.
$FF -f lavfi -i testsrc2=size=64x48:rate=5:duration=5.6 $X264 -g 10 -bf 0 -video_track_timescale 1000000000 \
  mp4/mdhd_v1.mp4
# Fragments only: an empty sample table in the moov, the samples in moof boxes.
$FF $V $A $X264 -g 10 -bf 0 $AAC -movflags frag_keyframe+empty_moov mp4/fragmented.mp4
# The free box and 32-bit mdat header ffmpeg writes (8 + 8 bytes behind the
# ftyp) rewritten as one 16-byte mdat header of 64-bit size: the chunk
# offsets stay valid.
mdat64() {
  ftyp=$(od -An -tu1 -j0 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  [ "$(dd if="$1" bs=1 skip=$((ftyp + 4)) count=4 2>/dev/null)" = free ]
  [ "$(dd if="$1" bs=1 skip=$((ftyp + 12)) count=4 2>/dev/null)" = mdat ]
  size=$(od -An -tu1 -j$((ftyp + 8)) -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4+8}')
  {
    dd if="$1" bs=1 count="$ftyp" 2>/dev/null
    printf '\000\000\000\001mdat'
    printf '%016x' "$size" | xxd -r -p
    dd if="$1" bs=1 skip=$((ftyp + 16)) 2>/dev/null
  } > "$2"
}
mdat64 mp4/h264_aac.mp4 mp4/mdat64.mp4
for f in mp4/*.mp4 mp4/*.mov; do
  mp4_refs "$f"
  case "$f" in
    */fragmented.mp4) ;;
    *) mp4_adts "$f"; mp4_annexb "$f" ;;
  esac
done
# --- end of the MP4 section ---------------------------------------------------

# --- ASF files ------------------------------------------------------------------
# One file per video codec, each beside one of the audio codecs; one with
# 512-byte packets, so that video and audio objects are fragmented over
# several payloads and packets. Packet references as for AVI: ffprobe gives
# the time without the file's preroll and one packet per joined media object.
mkdir -p asf
V="-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.4"
A="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.4"
A44="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.4"
$FF $V $A -c:v wmv1 -g 5 -q:v 12 -c:a pcm_alaw -f asf asf/wmv1_alaw.asf
$FF $V $A -c:v wmv2 -g 5 -q:v 12 -c:a pcm_mulaw -f asf asf/wmv2_mulaw.asf
$FF $V $A44 -c:v msmpeg4 -g 5 -q:v 12 -c:a wmav2 -b:a 32k -f asf asf/msmpeg4_wmav2.asf
$FF $V $A44 -c:v mpeg4 -vtag M4S2 -g 5 -q:v 12 -c:a libmp3lame -b:a 32k -f asf asf/mpeg4_mp3.asf
$FF $V $A44 -c:v libx264 -preset veryfast -g 5 -bf 0 -crf 35 -c:a aac -b:a 32k -f asf asf/h264_aac.asf
$FF $V $A44 -c:v mjpeg -q:v 25 -c:a mp2 -b:a 64k -f asf asf/mjpeg_mp2.asf
$FF $V $A44 -c:v wmv2 -g 5 -q:v 6 -c:a wmav2 -b:a 128k -packet_size 512 -f asf asf/wmv2_small_packets.asf
for f in asf/*.asf; do packet_refs "$f"; done
# --- end of the ASF section -----------------------------------------------------

# --- G.711 audio for the maker's older formats ---------------------------------
# Raw A-law samples, 8000 Hz mono: the fixture writers cut them into the
# older layouts' audio frames.
mkdir -p g711
$FF -f lavfi -i sine=frequency=440:duration=0.2 -ar 8000 -ac 1 -c:a pcm_alaw -f alaw g711/sine_8k.alaw
$PROBE -f alaw -sample_rate 8000 -ch_layout mono -show_entries stream=sample_rate,channels,codec_name \
  -of compact=p=0 g711/sine_8k.alaw > g711/sine_8k.stream.txt
# --- end of the G.711 section --------------------------------------------------
