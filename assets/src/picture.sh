#!/bin/sh
# Draws the start-menu artwork: usage  picture.sh OUTPUT.jpg
# Called by ../make-assets.  Needs ImageMagick 6 and fonts-liberation.
#
# Keep x 250..604, y 70..360 plain gradient: the menu captions are drawn
# there at run time.
set -eu

OUT=$1
CONVERT=${CONVERT:-/usr/bin/convert}
FONTS=/usr/share/fonts/truetype/liberation
BOLD=$FONTS/LiberationSans-Bold.ttf
REGULAR=$FONTS/LiberationSans-Regular.ttf

W=605
H=480
TOP='#FFFFFF'
BOTTOM='#AFC3DC'
TAGLINE='Evaluate PIXAVERA today'
TAG_COLOUR='#1C3470'

# Box in an oblique view: front face at (30,100) 150x310, depth 35 to the
# right and up by 25.
FX=30; FY=100; FW=150; FH=310

"$CONVERT" \
  -size ${W}x${H} gradient:"$TOP-$BOTTOM" \
  \( -size ${W}x${H} xc:none -fill 'rgba(10,25,60,0.45)' \
     -draw "ellipse 130,412 100,10 0,360" -blur 0x5 \) -composite \
  -stroke none \
  -fill '#5D7FBF' -draw "polygon 30,100 65,75 215,75 180,100" \
  -fill '#0B1C45' -draw "polygon 180,100 215,75 215,385 180,410" \
  \( -size ${FW}x${FH} gradient:'#2A56A8-#0E2660' \
     -fill none -stroke '#FFFFFF30' -strokewidth 1 -draw "line 0,0 0,$((FH-1))" \
     -stroke none -fill '#FFFFFF' -draw "rectangle 0,30 $((FW-1)),33" \
     -fill '#F2B33D' -draw "rectangle 0,36 $((FW-1)),38" \
     -gravity north -font "$BOLD" -pointsize 27 -fill '#FFFFFF' \
     -annotate +0+48 'PIXAVERA' \
     -font "$REGULAR" -pointsize 11 -fill '#C9D6F0' \
     -annotate +0+82 'Evaluation edition' \
     -gravity northwest \
     -fill '#AEB8CC' -draw "circle 75,185 75,128" \
     -fill '#DDE3EE' -draw "circle 75,185 75,131" \
     -fill '#F4F7FB' -draw "polygon 75,185 44,141 60,133" \
     -fill '#C9D8EE' -draw "polygon 75,185 106,229 90,237" \
     -fill none -stroke '#C2CCDC' -draw "circle 75,185 75,150" -stroke none \
     -fill '#E9EEF6' -draw "circle 75,185 75,162" \
     -fill '#9AA6BC' -draw "circle 75,185 75,172" \
     -fill '#1A3A80' -draw "circle 75,185 75,177" \
     -gravity south -font "$BOLD" -pointsize 12 -fill '#FFFFFF' \
     -annotate +0+14 'ZEPA Technologies' \
  \) -gravity northwest -geometry +${FX}+${FY} -composite \
  -fill none -stroke '#9FB6E0' -strokewidth 1 \
  -draw "line 30,100 65,75" -draw "line 65,75 215,75" \
  -stroke '#06102A' -draw "line 180,100 180,410" \
  -stroke none \
  -font "$REGULAR" -pointsize 26 -fill "$TAG_COLOUR" \
  -annotate +20+440 "$TAGLINE" \
  -strip -interlace none -sampling-factor 1x1 -quality 90 \
  "jpeg:$OUT"
