#!/usr/bin/env perl
# docs/messages.md holds every text the program can show: each string
# literal handed to the calls that put a message on the screen or the
# error output is found in it, and each "***** " message it names is found
# in the sources. A message added, changed or mistyped on either side fails.
use strict;
use warnings;

my ($root) = @ARGV;
die "usage: messages_test.pl SOURCE-DIR\n" unless $root;

sub slurp {
  my ($f) = @_;
  open my $h, '<', $f or die "cannot read $f: $!\n";
  local $/;
  my $s = <$h>;
  close $h;
  return $s;
}

my $doc = slurp("$root/docs/messages.md");
my @files = grep { -f } map { glob "$root/src/$_/*.cpp" } qw(driver lists mhs netware config);
push @files, "$root/src/main.cpp", "$root/src/terminal/curses_console.cpp", "$root/src/sim/child_session.cpp";

# Calls whose string arguments are shown: on the screen, through the fatal
# errors, on the error output before and after the screen, in the report
# after a save.
my $calls = qr/\b(?:FatalError|FatalErrorNoWait|Fail|OutLn|Out|WriteAt|Write|ReportLine|runtime_error|fprintf|snprintf)\s*/;
my $args;
$args = qr/\((?:[^()"]++|"(?:[^"\\]|\\.)*"|(??{$args}))*\)/;
# Texts built into a variable first and shown by the caller.
my $built = qr/(?:\bnote\s*=|\bconst std::string refused\s*=|TooSmallMessage\(int cols, int rows\)\s*\{)/;

my (%wanted, $source_text);
for my $f (@files) {
  my $s = slurp($f);
  $s =~ s{//[^\n]*}{}g;  # comments name no message
  my @spans;
  push @spans, $& while $s =~ /$calls$args/g;
  push @spans, $1 while $s =~ /$built((?:[^;"]|"(?:[^"\\]|\\.)*")*);/g;
  # A message kept in a named constant is shown through its name.
  my %constants;
  $constants{$1} = $2 while $s =~ /constexpr char (\w+)\[\] =\s*("(?:[^"\\]|\\.)*")/g;
  for my $span (@spans) {
    $span =~ s/\b(\w+)\b/exists $constants{$1} ? $constants{$1} : $1/ge;
    while ($span =~ /"((?:[^"\\]|\\.)*)"/g) {
      my $lit = $1;
      $lit =~ s/\\\\/\x01/g;
      $lit =~ s/\\"/"/g;
      $lit =~ s/\\[rna]/\n/g;
      $lit =~ s/\x01/\\/g;
      $source_text .= $lit . "\n";
      for my $piece (split /\n|%\d*[sdX]|%0\d*X/, $lit) {
        next if $piece =~ /^(?:%s|\W{0,2}\w?)$/ || length($piece =~ s/\s//gr) < 3;
        next if $piece =~ /^(?:stdin|stdout|stderr)$/;
        $wanted{$piece} //= $f =~ s{^\Q$root\E/}{}r;
      }
    }
  }
}

my $failures = 0;
for my $piece (sort keys %wanted) {
  next if index($doc, $piece) >= 0;
  print "FAIL: \"$piece\" ($wanted{$piece}) is not in docs/messages.md\n";
  $failures++;
}
# The other way round: each fatal message the page names, up to its first
# filled-in part, is one the program has.
while ($doc =~ /`\*\*\*\*\* ([^`]+)`/g) {
  my $text = $1;
  next if index($source_text, $text) >= 0;
  print "FAIL: docs/messages.md names \"***** $text\", which no source shows\n";
  $failures++;
}
if ($failures) { print "$failures failure(s)\n"; exit 1; }
print map { "  $_\n" } sort keys %wanted if $ENV{TQ_VERBOSE};
printf "docs/messages.md: all %d texts of %d source files, and its fatal messages, agree\n",
  scalar(keys %wanted), scalar(@files);
