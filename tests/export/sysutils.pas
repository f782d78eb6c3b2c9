{ A stand-in for SysUtils' running clock, for the tests of exported Pascal: the stand-in Crt's
  Delay moves it on, so a program's timing is read without waiting for it. }
unit SysUtils;

interface

var
  ClockMs: QWord = 0;

function GetTickCount64: QWord;

implementation

function GetTickCount64: QWord;
begin
  GetTickCount64 := ClockMs;
end;

end.
