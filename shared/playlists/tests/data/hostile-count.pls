[Playlist]
NumberOfEntries=2000000000
File1=http://radio.example:8000/live
Title1=Live
