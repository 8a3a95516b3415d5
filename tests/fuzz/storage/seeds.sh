#!/bin/sh
# Writes fat_fuzz seed inputs into DIR: each base card as it is, and a few
# patches on the fields a damaged card gets wrong (input form in fat_fuzz.cpp).
set -eu
dir=$1
mkdir -p "$dir"
printf '\000' > "$dir/fat12"
printf '\001' > "$dir/fat16"
printf '\002' > "$dir/fat32"
# Sectors per cluster 0, then 128 (offset 13).
printf '\001\015\000\000\001\000' > "$dir/fat16-no-cluster"
printf '\000\015\000\000\001\200' > "$dir/fat12-huge-cluster"
# Reserved sectors 0 and FAT count 0 (offsets 14 and 16).
printf '\002\016\000\000\002\000\000\020\000\000\001\000' > "$dir/fat32-no-fat"
# A FAT32 root cluster past the end and a cleared boot signature.
printf '\002\054\000\000\004\377\377\377\017\376\001\000\002\000\000' > "$dir/fat32-root-past-end"
