#!/usr/bin/env bash
# Makes the Deck UI's sound files (ui/public/assets/sound/): short synthesized interface cues as
# 16-bit mono WAV, and a calm looping background track as MP3. The files are committed; run this
# again only to change them. Needs sox and lame (scripts/install-deps.sh installs both).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$here/ui/public/assets/sound"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

rate=44100
# -R: the same pseudo-random numbers on every run, so the files come out the same.
sx() { sox -R "$@"; }
tone() { # tone FILE SECONDS SYNTH-ARGS... -> one 16-bit mono file; several generators are mixed
  local file=$1 len=$2; shift 2
  local voices=0 arg
  for arg in "$@"; do
    case $arg in sine | square | triangle | sawtooth | whitenoise | pinknoise) voices=$((voices + 1)) ;; esac
  done
  sx -n -r "$rate" -c "$voices" -b 16 "$tmp/voices.wav" synth "$len" "$@"
  sx "$tmp/voices.wav" "$file" remix -
}

# Interface cues.
tone "$tmp/click-body.wav" 0.035 sine 2600 sine 1300
sx "$tmp/click-body.wav" "$tmp/click-a.wav" fade q 0.001 -0 0.03 gain -4
tone "$tmp/click-tick.wav" 0.006 whitenoise
sx "$tmp/click-tick.wav" "$tmp/click-b.wav" gain -8 highpass 3000 fade q 0 -0 0.005
sx -m "$tmp/click-a.wav" "$tmp/click-b.wav" "$out/click.wav" gain -n -3

tone "$tmp/hover.wav" 0.045 sine 1760-2093
sx "$tmp/hover.wav" "$out/hover.wav" fade h 0.004 -0 0.035 gain -n -9

# unhover is also the warning cue: a short falling two-step.
tone "$tmp/unhover-a.wav" 0.04 triangle 880
tone "$tmp/unhover-b.wav" 0.06 triangle 660
sx "$tmp/unhover-a.wav" "$tmp/unhover-b.wav" "$tmp/unhover.wav"
sx "$tmp/unhover.wav" "$out/unhover.wav" lowpass 4000 fade q 0.003 -0 0.05 gain -n -6

# Lanyx panel cues: terminal-like square chirps.
chirp() { # chirp NAME SECONDS FREQ-SPEC [more synth args]
  local name=$1 len=$2; shift 2
  tone "$tmp/$name.wav" "$len" square "$@"
  sx "$tmp/$name.wav" "$out/$name.wav" lowpass 3500 fade q 0.002 -0 0.02 gain -n -10
}
seq2() { # seq2 NAME LEN1 FREQ1 LEN2 FREQ2: two square notes
  local name=$1
  tone "$tmp/$name-1.wav" "$2" square "$3"
  tone "$tmp/$name-2.wav" "$4" square "$5"
  sx "$tmp/$name-1.wav" "$tmp/$name-2.wav" "$tmp/$name.wav"
  sx "$tmp/$name.wav" "$out/$name.wav" lowpass 3500 fade q 0.002 -0 0.015 gain -n -10
}
chirp wap1 0.05 1200
chirp wap1.1 0.05 1350
chirp wap1.3 0.06 1500-1200
seq2 wap2 0.04 988 0.06 1319
seq2 wap2.2 0.04 1175 0.07 1568
tone "$tmp/wap3-1.wav" 0.035 square 1047
tone "$tmp/wap3-2.wav" 0.035 square 1319
tone "$tmp/wap3-3.wav" 0.06 square 1568
sx "$tmp/wap3-1.wav" "$tmp/wap3-2.wav" "$tmp/wap3-3.wav" "$tmp/wap3.wav"
sx "$tmp/wap3.wav" "$out/wap3.wav" lowpass 3500 fade q 0.002 -0 0.02 gain -n -10
seq2 wap4 0.04 1319 0.06 880
chirp wap5 0.07 700-1400
tone "$tmp/wap7.wav" 0.22 square 180 square 190
sx "$tmp/wap7.wav" "$out/wap7.wav" lowpass 1800 tremolo 18 60 fade q 0.005 -0 0.05 gain -n -9

# Background music: a slow pad (A minor, C major, F major, G major), 8 s a chord, mono.
chord() { # chord FILE F1 F2 F3
  tone "$1" 8 sine "$2" sine "$3" sine "$4" sine "$(echo "$2 / 2" | bc -l)"
  sx "$1" "$1.pad.wav" tremolo 0.25 25 fade t 2 -0 2 gain -n -14
}
chord "$tmp/c1.wav" 220 261.63 329.63
chord "$tmp/c2.wav" 261.63 329.63 392
chord "$tmp/c3.wav" 174.61 220 261.63
chord "$tmp/c4.wav" 196 246.94 293.66
# Each chord starts 6 s after the last, so they overlap by 2 s and the pad never falls silent.
sx "$tmp/c2.wav.pad.wav" "$tmp/c2.wav.at.wav" pad 6
sx "$tmp/c3.wav.pad.wav" "$tmp/c3.wav.at.wav" pad 12
sx "$tmp/c4.wav.pad.wav" "$tmp/c4.wav.at.wav" pad 18
sx -m "$tmp/c1.wav.pad.wav" "$tmp/c2.wav.at.wav" "$tmp/c3.wav.at.wav" "$tmp/c4.wav.at.wav" "$tmp/pad.wav"
# (reverb, trim and fade run as separate passes: in one chain sox cuts the length in half)
sx "$tmp/pad.wav" "$tmp/room.wav" lowpass 2200 reverb 60 50 80
sx "$tmp/room.wav" "$tmp/loop.wav" trim 0 24
sx "$tmp/loop.wav" "$tmp/faded.wav" fade t 0.5 -0 0.5
sx "$tmp/faded.wav" "$tmp/music.wav" gain -n -6
lame --quiet --preset cbr 56 -m m "$tmp/music.wav" "$out/phone.mp3"

ls -l "$out"
