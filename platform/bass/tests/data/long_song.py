#!/usr/bin/python3
"""Writes a Standard MIDI file of about ten minutes with MIDIUtil: two instruments over three
tempos (200 s each at 120, 90 and 150 beats a minute), a note on every beat.

    long_song.py OUT.mid
"""
import sys

from midiutil import MIDIFile

song = MIDIFile(2, deinterleave=False)
beat = 0
for tempo, beats in ((120, 400), (90, 300), (150, 500)):
    song.addTempo(0, beat, tempo)
    beat += beats
song.addProgramChange(0, 0, 0, 0)
song.addProgramChange(1, 1, 0, 40)
for b in range(beat):
    song.addNote(0, 0, 48 + b % 24, b, 1, 90)
    if b % 2 == 0:
        song.addNote(1, 1, 72 + b % 12, b, 2, 70)
with open(sys.argv[1], "wb") as out:
    song.writeFile(out)
