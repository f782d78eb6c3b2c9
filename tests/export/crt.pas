{ A stand-in for the CRT unit's sound statements, for the tests of exported Pascal: each call is
  written to standard output with the moment it is made at, in milliseconds on the stand-in
  SysUtils' clock, which Delay moves on. }
unit Crt;

interface

procedure Sound(Hz: Word);
procedure NoSound;
procedure Delay(MS: Word);
function KeyPressed: Boolean;
function ReadKey: Char;

implementation

uses
  SysUtils;

var
  KeyPolls: LongWord = 0;

procedure Sound(Hz: Word);
begin
  WriteLn('sound ', ClockMs, ' ', Hz);
end;

procedure NoSound;
begin
  WriteLn('nosound ', ClockMs);
end;

procedure Delay(MS: Word);
begin
  ClockMs := ClockMs + MS;
end;

{ A key comes at the second poll: a program that plays until a key plays two cycles. }
function KeyPressed: Boolean;
begin
  KeyPolls := KeyPolls + 1;
  KeyPressed := KeyPolls >= 2;
end;

function ReadKey: Char;
begin
  ReadKey := ' ';
end;

end.
