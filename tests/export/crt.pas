{ A stand-in for the CRT unit's sound statements, for the tests of exported Pascal: each call is
  written to standard output with the moment it is made at, in milliseconds counted by Delay. }
unit Crt;

interface

procedure Sound(Hz: Word);
procedure NoSound;
procedure Delay(MS: Word);

implementation

var
  NowMs: LongWord = 0;

procedure Sound(Hz: Word);
begin
  WriteLn('sound ', NowMs, ' ', Hz);
end;

procedure NoSound;
begin
  WriteLn('nosound ', NowMs);
end;

procedure Delay(MS: Word);
begin
  NowMs := NowMs + MS;
end;

end.
