% failures = check(failures, ok, what): prints one check's outcome and
% adds its description to the list of failures when it failed.
function failures = check(failures, ok, what)
  if ok
    printf('  ok   %s\n', what);
  else
    printf('  FAIL %s\n', what);
    failures{end+1} = what;
  end
end
