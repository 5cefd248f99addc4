#!/bin/sh
# Makes the committed sample streams and their reference lists.
# Needs ffmpeg and ffprobe (Debian 12: apt-get install -y ffmpeg).
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y"
PROBE="ffprobe -v error"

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
