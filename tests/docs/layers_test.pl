#!/usr/bin/perl
# The includes between the source directories: the platform layers and the
# simulator reach nothing above them, only the simulator includes toml++,
# and docs/architecture.md lists the includes as they are (every edge it
# names exists, every edge that exists is named). Run: layers_test.pl REPO [--print]; --print writes the graph in
# the form the document lists it.
use strict;
use warnings;
use File::Find;

my $root = shift or die "usage: layers_test.pl REPO [--print]\n";
my $print = @ARGV && $ARGV[0] eq '--print';

opendir(my $dh, "$root/src") or die "$root/src: $!\n";
my %isDir = map { $_ => 1 } grep { !/^\./ && -d "$root/src/$_" } readdir $dh;
closedir $dh;
$isDir{tools} = 1;  # tools/version.h, generated

# from -> to -> the first file that has that include
my %graph;
my %units;
# Files of other directories than the simulator's that include toml++: the
# description and state files are the simulated site's alone.
my @toml;
sub Scan {
  my ($unit, $file) = @_;
  $units{$unit} = 1;
  open(my $fh, '<', $file) or die "$file: $!\n";
  while (my $line = <$fh>) {
    push @toml, substr($file, length($root) + 1) if $unit ne 'sim' && $line =~ /^\s*#\s*include\s+<toml\+\+\//;
    next unless $line =~ /^\s*#\s*include\s+"([a-z_]+)\//;
    my $to = $1;
    next if $to eq $unit || !$isDir{$to};
    $graph{$unit}{$to} //= substr($file, length($root) + 1);
  }
  close $fh;
}
find({ no_chdir => 1, wanted => sub {
  return unless /\.(?:cpp|h)$/ && -f $_;
  my ($dir) = m{^\Q$root\E/src/([^/]+)/} or return;
  Scan($dir, $_);
} }, "$root/src");
Scan('main', "$root/src/main.cpp");
Scan('tools', $_) for glob("$root/tools/*.cpp");

sub Line { my $u = shift; sprintf("%-10s -> %s", $u, join(' ', sort keys %{ $graph{$u} // {} })) =~ s/\s+$//r }

if ($print) {
  print Line($_), "\n" for sort keys %units;
  exit 0;
}

my @faults;

# What each directory may include besides itself. The product's directories
# call each other in both directions (docs/architecture.md says which), but
# never the simulator or the terminal: they reach their platform through
# Sys() alone.
my @product = qw(driver lists mhs netware config);
my %allowed = (
  core      => [],
  contracts => [],
  console   => [qw(core)],
  dos       => [qw(core)],
  terminal  => [qw(core console)],
  sim       => [qw(core contracts dos)],
  map { $_ => [qw(core contracts console dos), @product] } @product,
);
for my $from (sort keys %graph) {
  next unless $allowed{$from};
  my %ok = map { $_ => 1 } @{ $allowed{$from} };
  for my $to (sort keys %{ $graph{$from} }) {
    push @faults, "src/$from reaches above it: $graph{$from}{$to} includes $to/" unless $ok{$to};
  }
}
push @faults, "$_ includes toml++, which only the simulator reads with" for @toml;
for my $dir (sort keys %isDir) {
  next if $dir eq 'tools' || $allowed{$dir};
  push @faults, "src/$dir has no rule of what it may include";
}

# The document's list, between the lines that open and close it.
my $doc = "$root/docs/architecture.md";
open(my $fh, '<', $doc) or die "$doc: $!\n";
my ($in, %listed) = (0);
while (my $line = <$fh>) {
  if ($line =~ /^<!-- includes -->/) { $in = 1; next; }
  last if $in && $line =~ /^<!-- end of includes -->/;
  next unless $in && $line =~ /^\s*([a-z_]+)\s+->\s*(.*?)\s*$/;
  $listed{$1} = { map { $_ => 1 } split ' ', $2 };
}
close $fh;
push @faults, "docs/architecture.md has no list of includes" unless %listed;
for my $u (sort keys %units) {
  if (!$listed{$u}) {
    push @faults, "docs/architecture.md does not list what $u includes";
    next;
  }
  for my $to (sort keys %{ $graph{$u} // {} }) {
    push @faults, "docs/architecture.md misses $u -> $to ($graph{$u}{$to})" unless $listed{$u}{$to};
  }
  for my $to (sort keys %{ $listed{$u} }) {
    push @faults, "docs/architecture.md names $u -> $to, which no file of $u includes" unless $graph{$u}{$to};
  }
}
for my $u (sort keys %listed) {
  push @faults, "docs/architecture.md lists $u, which is no source directory" unless $units{$u};
}

if (@faults) {
  print "$_\n" for @faults;
  print "the includes as they are:\n";
  print "  ", Line($_), "\n" for sort keys %units;
  exit 1;
}
print "includes agree with the layers and docs/architecture.md\n";
